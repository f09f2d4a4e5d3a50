// Sleeping until a monotonic deadline with whichever sleep call works here.
#include "hold.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr long kNanosecondsPerSecond = 1000000000L;

bool isBefore(const timespec& earlier, const timespec& later) {
  return earlier.tv_sec != later.tv_sec ? earlier.tv_sec < later.tv_sec
                                        : earlier.tv_nsec < later.tv_nsec;
}

// Each returns 0 once the deadline has come, or the error of its call.
int sleepOnClock(const timespec& deadline) {
  return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
}

#ifdef SYS_clock_nanosleep_time64
// The 64-bit time call itself: some C libraries use the 32-bit one while the
// time fits 32 bits, which a y2038-hardened kernel does not have. The kernel
// takes two 64-bit values, whatever the C library's timespec looks like.
int sleepOnTime64Call(const timespec& deadline) {
  const long long kernelTime[2] = {deadline.tv_sec, deadline.tv_nsec};
  return syscall(SYS_clock_nanosleep_time64, CLOCK_MONOTONIC, TIMER_ABSTIME,
                 kernelTime, nullptr) == 0
             ? 0
             : errno;
}
#endif

int sleepForRemainder(const timespec& deadline) {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return errno;
  if (!isBefore(now, deadline)) return 0;
  timespec remainder = {deadline.tv_sec - now.tv_sec,
                        deadline.tv_nsec - now.tv_nsec};
  if (remainder.tv_nsec < 0) {
    remainder.tv_nsec += kNanosecondsPerSecond;
    --remainder.tv_sec;
  }
  return nanosleep(&remainder, nullptr) == 0 ? 0 : errno;
}

using SleepCall = int (*)(const timespec&);
const SleepCall kSleepCalls[] = {
    sleepOnClock,
#ifdef SYS_clock_nanosleep_time64
    sleepOnTime64Call,
#endif
    sleepForRemainder,
};
constexpr unsigned kSleepCallCount = sizeof kSleepCalls / sizeof *kSleepCalls;

// The first call that has not failed here yet.
unsigned workingSleepCall = 0;

// The last resort, and the way to finish a wait to the nanosecond.
void readClockUntil(const timespec& deadline) {
  timespec now;
  do {
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return;
  } while (isBefore(now, deadline));
}

}  // namespace

void holdUntil(const timespec& deadline) {
  while (workingSleepCall < kSleepCallCount) {
    const int error = kSleepCalls[workingSleepCall](deadline);
    if (error == 0) return;
    if (error != EINTR) ++workingSleepCall;
  }
  readClockUntil(deadline);
}
