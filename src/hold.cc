// SPDX-License-Identifier: ISC
// The hold's deadline from the arrival stamp, and the wait for it: a sleep
// with whichever call works here, then the clock.
#include "hold.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <errno.h>

namespace {

constexpr long kNanosecondsPerSecond = 1000000000L;

bool isBefore(const timespec& earlier, const timespec& later) {
  return earlier.tv_sec != later.tv_sec ? earlier.tv_sec < later.tv_sec
                                        : earlier.tv_nsec < later.tv_nsec;
}

// time minus nanoseconds, for 0 <= nanoseconds < 1 s.
timespec earlierBy(const timespec& time, long nanoseconds) {
  timespec earlier = time;
  earlier.tv_nsec -= nanoseconds;
  if (earlier.tv_nsec < 0) {
    earlier.tv_nsec += kNanosecondsPerSecond;
    --earlier.tv_sec;
  }
  return earlier;
}

// The ways to sleep, in the order they are tried. Where the system has a
// 64-bit time call beside a 32-bit one, the C library's nanosleep ends in
// the same calls as its clock_nanosleep, so only the raw call can help.
enum SleepCall : unsigned {
  clockCall,
#ifdef SYS_clock_nanosleep_time64
  time64Call,
#else
  remainderCall,
#endif
  noSleepCall
};

// The first call that has not failed here yet.
unsigned workingSleepCall = clockCall;

// Sleeps until wakeTime with one way; 0 once the time has come, else the
// call's error.
int sleepWith(unsigned call, const timespec& wakeTime) {
  if (call == clockCall)
    return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wakeTime, nullptr);
#ifdef SYS_clock_nanosleep_time64
  // The 64-bit time call itself: the C library uses the 32-bit one while
  // the time fits 32 bits, which a y2038-hardened kernel does not have. The
  // kernel takes two 64-bit values, whatever the C library's timespec is.
  const long long kernelTime[2] = {wakeTime.tv_sec, wakeTime.tv_nsec};
  return syscall(SYS_clock_nanosleep_time64, CLOCK_MONOTONIC, TIMER_ABSTIME,
                 kernelTime, nullptr) == 0
             ? 0
             : errno;
#else
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0 || !isBefore(now, wakeTime))
    return 0;
  timespec left = {wakeTime.tv_sec - now.tv_sec,
                   wakeTime.tv_nsec - now.tv_nsec};
  if (left.tv_nsec < 0) {
    left.tv_nsec += kNanosecondsPerSecond;
    --left.tv_sec;
  }
  return nanosleep(&left, nullptr) == 0 ? 0 : errno;
#endif
}

// The last resort, and the end of every hold: reading the clock is exact,
// where a sleep's wake-up comes late. Never inlined, so that a profile can
// tell this wait from the work of a pass.
__attribute__((noinline)) void finishOnClock(const timespec& deadline) {
  timespec now;
  do {
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return;
  } while (isBefore(now, deadline));
}

void sleepUntil(const timespec& wakeTime) {
  while (workingSleepCall < noSleepCall) {
    const int error = sleepWith(workingSleepCall, wakeTime);
    if (error == 0) return;
    if (error != EINTR) ++workingSleepCall;
  }
}

}  // namespace

TakeInClocks readTakeInClocks() {
  TakeInClocks clocks;
  clocks.wallKnown = clock_gettime(CLOCK_REALTIME, &clocks.wall) == 0;
  clock_gettime(CLOCK_MONOTONIC, &clocks.monotonic);
  return clocks;
}

timespec holdDeadline(const timespec& arrival, const TakeInClocks& takenIn) {
  timespec deadline = takenIn.monotonic;
  ++deadline.tv_sec;
  if (!takenIn.wallKnown) return deadline;
  // The wait since arrival, in whole seconds and nanoseconds; only a wait
  // under a second can be prompt, which keeps it clear of 64-bit products.
  const auto seconds = takenIn.wall.tv_sec - arrival.tv_sec;
  if (seconds < 0 || seconds > 1) return deadline;
  long waited = takenIn.wall.tv_nsec - arrival.tv_nsec;
  if (seconds == 1) waited += kNanosecondsPerSecond;
  if (waited < 0 || waited > kPromptTakeInNanoseconds) return deadline;
  return earlierBy(deadline, waited);
}

timespec wakeTimeFor(const timespec& deadline) {
  return earlierBy(deadline, kWakeMarginNanoseconds);
}

void holdUntil(const timespec& deadline) {
  sleepUntil(wakeTimeFor(deadline));
  finishOnClock(deadline);
}
