// SPDX-License-Identifier: ISC
// Clock reads through the C library, then the kernel's own calls.
#include "clock.h"

#include "time_calls.h"

// With a 32-bit time_t every time wraps in January 2038, the report's years
// with it, and a kernel without the 32-bit time calls answers no clock read.
static_assert(sizeof(time_t) >= 8,
              "zandrel needs a 64-bit time_t: build it with musl 1.2 or "
              "later, glibc with 64-bit time (-D_TIME_BITS=64 "
              "-D_FILE_OFFSET_BITS=64), or uClibc-ng 1.0.46 or later with "
              "its 64-bit time option (UCLIBC_USE_TIME64); the static binary "
              "runs on any such device, whatever its own C library");

bool readClock(clockid_t clock, timespec& now) {
  if (clock_gettime(clock, &now) == 0) return true;
  return (kTimeCallsInTwoWidths && readClockTime64(clock, now)) ||
         readClockTime32(clock, now);
}

timespec readWallClock() {
  timespec now;
  if (!readClock(CLOCK_REALTIME, now)) now = timespec{};
  return now;
}
