// SPDX-License-Identifier: ISC
// The hold's deadline from the arrival stamp, and the wait for it: a sleep
// with whichever call works here, then the clock.
#include "hold.h"

#include <errno.h>

#include "clock.h"
#include "time_calls.h"

namespace {

constexpr long kNanosecondsPerSecond = 1000000000L;

// The end of the microsecond a microsecond stamp stands for.
constexpr long kMicrosecondEndNanoseconds = 999;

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
// the same calls as its clock_nanosleep, so only the raw calls can help:
// the 64-bit one where the C library sleeps with the 32-bit one, which a
// y2038-hardened kernel lacks, and the 32-bit one where it has only the
// 64-bit one, which a kernel before 5.1 lacks. Elsewhere the remainder is
// slept with nanosleep. A way this system does not have fails at once,
// without a call, and is passed over.
enum SleepCall : unsigned {
  clockCall,
  time64Call,
  time32Call,
  remainderCall,
  noSleepCall
};

// The first call that has not failed here yet.
unsigned workingSleepCall = clockCall;

// The rest of the wait until time, slept with nanosleep.
int sleepRemainder(int flags, const timespec& time) {
  timespec length = time;
  if (flags == TIMER_ABSTIME) {
    timespec now;
    if (!readClock(CLOCK_MONOTONIC, now)) return ENOSYS;
    if (!isBefore(now, time)) return 0;
    length = {time.tv_sec - now.tv_sec, time.tv_nsec - now.tv_nsec};
    if (length.tv_nsec < 0) {
      length.tv_nsec += kNanosecondsPerSecond;
      --length.tv_sec;
    }
  }
  return nanosleep(&length, nullptr) == 0 ? 0 : errno;
}

// Sleeps with one way until time (TIMER_ABSTIME) or for it (0); 0 once it
// has passed, else the call's error.
int sleepWith(unsigned call, int flags, const timespec& time) {
  switch (call) {
    case clockCall:
      return clock_nanosleep(CLOCK_MONOTONIC, flags, &time, nullptr);
    case time64Call:
      return kTimeCallsInTwoWidths ? sleepTime64(CLOCK_MONOTONIC, flags, time)
                                   : ENOSYS;
    case time32Call:
      return kTimeCallsInTwoWidths ? sleepTime32(CLOCK_MONOTONIC, flags, time)
                                   : ENOSYS;
    default:
      return kTimeCallsInTwoWidths ? ENOSYS : sleepRemainder(flags, time);
  }
}

// Sleeps until time or for it with the first way that works here; false
// when none does. A sleep cut short by a signal starts over: the responder
// installs no handler, so that is rare, and it can only make the hold
// later.
bool sleepAnyWay(int flags, const timespec& time) {
  while (workingSleepCall < noSleepCall) {
    const int error = sleepWith(workingSleepCall, flags, time);
    if (error == 0) return true;
    if (error != EINTR) ++workingSleepCall;
  }
  return false;
}

// The end of every hold: reading the clock is exact, where a sleep's
// wake-up comes late. Never inlined, so that a profile can tell this wait
// from the work of a pass. False when the clock could not be read.
__attribute__((noinline)) bool finishOnClock(const timespec& deadline,
                                             const HoldCalls& calls) {
  timespec now;
  do {
    if (!calls.readClock(CLOCK_MONOTONIC, now)) return false;
  } while (isBefore(now, deadline));
  return true;
}

}  // namespace

const HoldCalls kSystemHoldCalls = {sleepAnyWay, readClock};

TakeInClocks readTakeInClocks() {
  TakeInClocks clocks;
  clocks.wallKnown = readClock(CLOCK_REALTIME, clocks.wall);
  clocks.monotonicKnown = readClock(CLOCK_MONOTONIC, clocks.monotonic);
  return clocks;
}

HoldPlan planHold(const timespec& arrival, bool arrivalInMicroseconds,
                  const TakeInClocks& takenIn) {
  HoldPlan plan;
  plan.untilDeadline = takenIn.monotonicKnown;
  if (!plan.untilDeadline) return plan;
  plan.deadline = takenIn.monotonic;
  ++plan.deadline.tv_sec;
  if (!takenIn.wallKnown) return plan;
  // The wait since arrival, in whole seconds and nanoseconds; only a wait
  // under a second can be prompt, which keeps it clear of 64-bit products.
  const auto seconds = takenIn.wall.tv_sec - arrival.tv_sec;
  if (seconds < 0 || seconds > 1) return plan;
  long waited = takenIn.wall.tv_nsec - arrival.tv_nsec;
  if (arrivalInMicroseconds) waited -= kMicrosecondEndNanoseconds;
  if (seconds == 1) waited += kNanosecondsPerSecond;
  if (waited < 0 || waited > kPromptTakeInNanoseconds) return plan;
  plan.deadline = earlierBy(plan.deadline, waited);
  return plan;
}

timespec wakeTimeFor(const timespec& deadline) {
  return earlierBy(deadline, kWakeMarginNanoseconds);
}

void carryOutHold(const HoldPlan& plan, const HoldCalls& calls) {
  if (!plan.untilDeadline) {
    const timespec second = {1, 0};
    calls.sleep(0, second);
    return;
  }
  const bool slept = calls.sleep(TIMER_ABSTIME, wakeTimeFor(plan.deadline));
  if (finishOnClock(plan.deadline, calls)) return;
  // The clock is gone: after the sleep at most the margin is left, without
  // it as much as the whole second.
  const timespec rest = {slept ? 0 : 1, slept ? kWakeMarginNanoseconds : 0};
  calls.sleep(0, rest);
}
