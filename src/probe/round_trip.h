// SPDX-License-Identifier: ISC
// The round-trip figures an operator knows from ping, in integer arithmetic
// only: an FPU-less router's kernel kills a process at its first
// floating-point instruction. Both the echo probe and the session-sender
// keep a round trip per sequence number here.
#pragma once

#include <stdint.h>

#include "probe_options.h"

struct RoundTrips {
  int64_t ns[kMaxProbeCount] = {};
  bool known[kMaxProbeCount] = {};
};

inline void recordRoundTrip(RoundTrips& trips, uint32_t sequence,
                            int64_t nanoseconds) {
  trips.ns[sequence] = nanoseconds;
  trips.known[sequence] = true;
}

// In nanoseconds. mdev is ping's: the standard deviation of the round trips;
// jitter the mean of the absolute differences of consecutive sequence
// numbers' round trips (0 without such a pair). avg, mdev and jitter are
// rounded down to whole nanoseconds.
struct RoundTripSummary {
  uint32_t count;
  int64_t minimum, average, maximum, deviation, jitter;
};

// Over the first count sequence numbers; all zero when none is known.
RoundTripSummary summarizeRoundTrips(const RoundTrips& trips, uint32_t count);

// The whole square root, rounded down.
uint64_t squareRoot(uint64_t value);

// lost of sent in tenths of a per cent, rounded to the nearest: 1 of 3 is
// 333 (33.3 %).
uint32_t lossPermille(uint32_t lost, uint32_t sent);
