// Decimal digits written straight into a caller's buffer: the report and the
// time text are built without the C library's formatter, whose locale and
// width handling cost more than the whole rest of a pass.
#pragma once

#include <cstdint>

// Writes value with at least minWidth digits (zero-padded); returns the end.
char* writeUnsigned(char* out, std::uint64_t value, int minWidth);

// Writes value as a signed decimal, "-" first when negative; returns the end.
char* writeSigned(char* out, std::int64_t value);
