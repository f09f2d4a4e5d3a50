// SPDX-License-Identifier: ISC
// Decimal digits and small divisions for the report and the time text, built
// without the C library's formatter and without 64-bit division, which a
// 32-bit target does in library helpers three times the size of this code.
#pragma once

#include <stdint.h>

// floor(value / divisor) with the remainder in [0, divisor), for divisors
// below 2^16, using 32-bit divisions only.
int64_t floorDivide(int64_t value, uint32_t divisor, uint32_t& remainder);

// Writes value with at least minWidth digits (zero-padded); returns the end.
char* writeUnsigned(char* out, uint32_t value, int minWidth);

// Writes value as a signed decimal, "-" first when negative; returns the end.
char* writeSigned(char* out, int64_t value);
