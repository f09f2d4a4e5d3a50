// SPDX-License-Identifier: ISC
// The time text of the report: UTC date and time, a full stop, microseconds.
#pragma once

#include <stdint.h>
#include <time.h>

constexpr int kTimeTextSize = 100;

// Writes "YYYY-MM-DDThh:mm:ss.uuuuuu" (the year as a plain signed decimal,
// the microseconds always six digits) for the given moment and returns out.
// micros must be below one million.
char* formatTimeText(char* out, int64_t seconds, uint32_t micros);

// The same for a moment of the wall clock (tv_nsec below one billion).
char* formatWallTime(char* out, const timespec& moment);

// Reads the wall clock and formats it into out (kTimeTextSize bytes).
char* getCurTimeStamp(char* out);
