// SPDX-License-Identifier: ISC
// When the probe sends, waits and stops: decided from its counts and the
// monotonic clock alone, so a table can test every turn of its loop.
#pragma once

#include <stdint.h>

#include "probe_options.h"

constexpr int64_t kNanosecondsPerMillisecond = 1000000;

struct PacingState {
  uint32_t sent = 0;
  uint32_t answered = 0;  // datagrams with a first reply
  int64_t nextSendNs = 0;
  int64_t lastSendNs = 0;
};

enum class PacingAction { send, wait, finish };

struct PacingDecision {
  PacingAction action;
  int waitMs;  // for wait: poll's time-out, at least 1
};

// Send while datagrams are left and their time has come; stop once every
// datagram has a reply, or the last one's time-out has passed; otherwise
// wait for a reply until the next send or that time-out.
PacingDecision decidePacing(const ProbeConfig& config, const PacingState& state,
                            int64_t nowNs);

// A datagram went out at nowNs: the next one is due an interval after the
// previous one's due time, so a late wake-up does not stretch the series.
void recordSend(const ProbeConfig& config, PacingState& state, int64_t nowNs);
