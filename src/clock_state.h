// SPDX-License-Identifier: ISC
// The clock's synchronisation state and error as the kernel reports them,
// read by the reflector for its replies and by the session-sender for its
// packets.
#pragma once

#include <stdint.h>

struct ClockState {
  bool synchronized = false;
  uint16_t errorEstimate = 0;  // the Error Estimate word for this clock
  int32_t taiOffset = 0;       // seconds of TAI ahead of UTC, for PTP times
};

// Modes 0: a read that changes nothing.
ClockState readClockState(bool ptp);
