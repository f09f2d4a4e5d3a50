// SPDX-License-Identifier: ISC
// Clock reads with fallbacks of the responder's own, taken in the kernel's
// layouts rather than the C library's timespec.
#include "clock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <stdint.h>

// With a 32-bit time_t every time wraps in January 2038, the report's years
// with it, and a kernel without the 32-bit time calls answers no clock read.
static_assert(sizeof(time_t) >= 8,
              "zandrel needs a 64-bit time_t: build it with musl 1.2 or "
              "later, glibc with 64-bit time (-D_TIME_BITS=64 "
              "-D_FILE_OFFSET_BITS=64), or uClibc-ng 1.0.46 or later with "
              "its 64-bit time option (UCLIBC_USE_TIME64); the static binary "
              "runs on any such device, whatever its own C library");

// musl names the 32-bit time call after its width.
#if defined(SYS_clock_gettime32)
#define ZANDREL_SYS_CLOCK_GETTIME_32 SYS_clock_gettime32
#elif defined(SYS_clock_gettime64)
#define ZANDREL_SYS_CLOCK_GETTIME_32 SYS_clock_gettime
#endif

bool readClock(clockid_t clock, timespec& now) {
  if (clock_gettime(clock, &now) == 0) return true;
#ifdef SYS_clock_gettime64
  // Two 64-bit values, whatever the C library's timespec looks like.
  int64_t wide[2];
  if (syscall(SYS_clock_gettime64, clock, wide) == 0) {
    now.tv_sec = static_cast<time_t>(wide[0]);
    now.tv_nsec = static_cast<long>(wide[1]);
    return true;
  }
  // Two longs: the kernel's timespec before 64-bit time.
  long narrow[2];
  if (syscall(ZANDREL_SYS_CLOCK_GETTIME_32, clock, narrow) == 0) {
    now.tv_sec = static_cast<time_t>(narrow[0]);
    now.tv_nsec = narrow[1];
    return true;
  }
#else
  // Where long is 64 bits the one call's timespec is two longs.
  long both[2];
  if (syscall(SYS_clock_gettime, clock, both) == 0) {
    now.tv_sec = static_cast<time_t>(both[0]);
    now.tv_nsec = both[1];
    return true;
  }
#endif
  return false;
}

timespec readWallClock() {
  timespec now;
  if (!readClock(CLOCK_REALTIME, now)) now = timespec{};
  return now;
}

bool readMonotonicClock(timespec& now) {
  return readClock(CLOCK_MONOTONIC, now);
}
