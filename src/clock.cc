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

namespace {

// One raw read into the kernel's timespec of Value pairs, whatever the C
// library's timespec looks like.
template <typename Value>
bool readRaw(long number, clockid_t clock, timespec& now) {
  Value kernelTime[2];
  if (syscall(number, clock, kernelTime) != 0) return false;
  now.tv_sec = static_cast<time_t>(kernelTime[0]);
  now.tv_nsec = static_cast<long>(kernelTime[1]);
  return true;
}

}  // namespace

bool readClock(clockid_t clock, timespec& now) {
  if (clock_gettime(clock, &now) == 0) return true;
#ifdef SYS_clock_gettime64
  // Two 64-bit values, then two longs: the kernel's timespec before 64-bit
  // time.
  return readRaw<int64_t>(SYS_clock_gettime64, clock, now) ||
         readRaw<long>(ZANDREL_SYS_CLOCK_GETTIME_32, clock, now);
#else
  // Where long is 64 bits the one call's timespec is two longs.
  return readRaw<long>(SYS_clock_gettime, clock, now);
#endif
}

timespec readWallClock() {
  timespec now;
  if (!readClock(CLOCK_REALTIME, now)) now = timespec{};
  return now;
}
