// SPDX-License-Identifier: ISC
// The one-second hold: until when a datagram is held, and the wait itself.
#pragma once

#include <time.h>

// A datagram taken in within this long of its arrival stamp is held one
// second from its arrival; one that waited longer in the queue (behind an
// earlier hold, say) one second from when it was taken in, so that a burst
// is still answered one reply per second. 10 ms is a scheduler tick at the
// slowest common rate, well above a prompt wake-up even on a busy gateway,
// and shortens the spacing of queued replies by at most 1 %. NTP steps the
// wall clock only by more than 128 ms and slews less, so a step between
// arrival and take-in always makes the datagram look queued (or taken in
// before it arrived) and counts the hold from take-in.
constexpr long kPromptTakeInNanoseconds = 10000000L;

// The hold sleeps until this long before its deadline and reads the clock
// for the rest, so that the timer's wake-up does not make the reply late.
// On the build machine a one-second sleep wakes 0.14 to 0.16 ms late at the
// median and 0.2 to 0.6 ms at the 90th percentile while other work loads
// it. The reading costs at most this long of CPU per datagram, under 0.05 %
// at one datagram a second.
constexpr long kWakeMarginNanoseconds = 450000L;

// Read at take-in: the wall clock first, then the monotonic clock. Read in
// that order their offset can only make a deadline later, never earlier.
struct TakeInClocks {
  bool wallKnown = false;
  timespec wall = {};
  bool monotonicKnown = false;
  timespec monotonic = {};
};

TakeInClocks readTakeInClocks();

// What one datagram's hold is: a wait until a monotonic deadline, or, where
// the monotonic clock could not be read at take-in, one whole second's sleep
// counted from now.
struct HoldPlan {
  bool untilDeadline = false;
  timespec deadline = {};
};

// The hold of a datagram from its arrival stamp (wall clock) and the clocks
// read at take-in. A stamp in whole microseconds (arrivalInMicroseconds)
// stands for the end of its microsecond: the hold counts from the stamp and
// must not start before the datagram arrived.
HoldPlan planHold(const timespec& arrival, bool arrivalInMicroseconds,
                  const TakeInClocks& takenIn);

// When the hold's sleep ends: the margin before the deadline.
timespec wakeTimeFor(const timespec& deadline);

// What the hold waits with; the system's calls, or a test's.
struct HoldCalls {
  // Sleeps until the monotonic clock reaches time (flags TIMER_ABSTIME) or
  // for it (0); false when no way of sleeping works here.
  bool (*sleep)(int flags, const timespec& time);
  // Reads a clock; false when it cannot be read.
  bool (*readClock)(clockid_t clock, timespec& now);
};

extern const HoldCalls kSystemHoldCalls;

// Carries out a plan. The wait until a deadline is a sleep until the margin
// before it, then the clock. A way of sleeping that the system refuses (a
// kernel without the 32-bit time calls answers the C library's with ENOSYS)
// hands the rest of the wait to the next one, and is not tried again; when
// none works the wait reads the clock until the deadline. A clock that
// cannot be read any more is waited out by sleeping what may be left. It
// never ends early. Without a deadline: a whole second's sleep with
// whichever way of sleeping works.
void carryOutHold(const HoldPlan& plan,
                  const HoldCalls& calls = kSystemHoldCalls);
