// SPDX-License-Identifier: ISC
// The clock's state read straight from the kernel, with the calls that the
// responder's system-call filter allows.
#include "clock_state.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "stamp_packet.h"

namespace {

// The kernel's struct timex with its wide fields of type Wide: long in
// the old call, 64 bits in the time64 one (the kernel's __kernel_timex,
// whose padding the alignment of a 64-bit field gives on every target).
// The calls are made here, not through the C library, whose conversion
// between the two layouts is a kilobyte of a static binary.
template <typename Wide>
struct KernelTimex {
  unsigned modes;
  Wide offset, frequency, maximumError, estimatedError;
  int status;
  Wide constant, precision, tolerance, seconds, microseconds, tick,
      ppsFrequency, jitter;
  int shift;
  Wide stability, jitterCount, calibrations, errors, stabilityCount;
  int tai;
  int reserved[11];
};

// One body for both layouts, their fields widened.
ClockState clockStateFrom(int status, int64_t estimatedError,
                          int64_t maximumError, int tai, bool ptp) {
  ClockState clock;
  clock.synchronized = clockSynchronized(status);
  clock.errorEstimate =
      clockErrorEstimate(status, estimatedError, maximumError, ptp);
  clock.taiOffset = status != -1 ? tai : 0;
  return clock;
}

template <typename Wide>
ClockState clockStateFrom(int status, const KernelTimex<Wide>& state,
                          bool ptp) {
  return clockStateFrom(status, static_cast<int64_t>(state.estimatedError),
                        static_cast<int64_t>(state.maximumError), state.tai,
                        ptp);
}

}  // namespace

// The time64 call first where the system has both, as kernels without the
// 32-bit time calls have only it.
ClockState readClockState(bool ptp) {
#ifdef SYS_clock_adjtime64
  KernelTimex<int64_t> wide = {};
  const long wideStatus = syscall(SYS_clock_adjtime64, CLOCK_REALTIME, &wide);
  if (wideStatus != -1)
    return clockStateFrom(static_cast<int>(wideStatus), wide, ptp);
#endif
  KernelTimex<long> state = {};
  const long status = syscall(SYS_adjtimex, &state);
  return clockStateFrom(static_cast<int>(status), state, ptp);
}
