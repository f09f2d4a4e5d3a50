// SPDX-License-Identifier: ISC
// The raw time calls, each in the kernel's layout of its width.
#include "time_calls.h"

#include <unistd.h>

#include <errno.h>
#include <stdint.h>

namespace {

// musl names the 32-bit calls after their width.
#if defined(SYS_clock_gettime32)
constexpr long kClockGettime32 = SYS_clock_gettime32;
#else
constexpr long kClockGettime32 = SYS_clock_gettime;
#endif
#if defined(SYS_clock_nanosleep_time32)
constexpr long kClockNanosleep32 = SYS_clock_nanosleep_time32;
#else
constexpr long kClockNanosleep32 = SYS_clock_nanosleep;
#endif

// One raw read into the kernel's timespec of Value pairs.
template <typename Value>
bool readRaw(long number, clockid_t clock, timespec& now) {
  // The element type has to match the call's width, since the kernel writes 16 bytes for the
  // 64-bit form and two longs for the other. A failed call returns before now is touched.
  Value kernelTime[2];
  if (syscall(number, clock, kernelTime) != 0) return false;
  now.tv_sec = static_cast<time_t>(kernelTime[0]);
  // Nanoseconds stay at or below 999999999, so even a 32-bit long holds them.
  now.tv_nsec = static_cast<long>(kernelTime[1]);
  return true;
}

template <typename Value>
int sleepRaw(long number, clockid_t clock, int flags, const timespec& time) {
  const Value kernelTime[2] = {static_cast<Value>(time.tv_sec),
                               static_cast<Value>(time.tv_nsec)};
  // syscall gives -1 and leaves the reason in errno, which is returned here as a positive number.
  // A signal ends the sleep with EINTR, and the null pointer means the time left is not reported.
  return syscall(number, clock, flags, kernelTime, nullptr) == 0 ? 0 : errno;
}

}  // namespace

#ifdef SYS_clock_gettime64
bool readClockTime64(clockid_t clock, timespec& now) {
  return readRaw<int64_t>(SYS_clock_gettime64, clock, now);
}

int sleepTime64(clockid_t clock, int flags, const timespec& time) {
  return sleepRaw<int64_t>(SYS_clock_nanosleep_time64, clock, flags, time);
}
#else
bool readClockTime64(clockid_t, timespec&) {
  return false;
}

// The same error a kernel without the call gives, so a caller needs one check for both.
int sleepTime64(clockid_t, int, const timespec&) {
  return ENOSYS;
}
#endif

bool readClockTime32(clockid_t clock, timespec& now) {
  return readRaw<long>(kClockGettime32, clock, now);
}

int sleepTime32(clockid_t clock, int flags, const timespec& time) {
  return sleepRaw<long>(kClockNanosleep32, clock, flags, time);
}
