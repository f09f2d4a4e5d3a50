// SPDX-License-Identifier: ISC
// When the probe sends, waits and stops: decided from its counts and the
// monotonic clock alone, so a table can test every turn of its loop.
#pragma once

#include <stdint.h>

#include "probe_options.h"

constexpr int64_t kNanosecondsPerMillisecond = 1000000;
constexpr int64_t kNoDeadline = INT64_MAX;

struct PacingState {
  uint32_t sent = 0;
  int64_t nextSendNs = 0;
  // When the last datagram's hold could begin at the earliest: a paced
  // responder takes one datagram at a time, so one sent during the previous
  // one's hold waits for it.
  int64_t lastHoldStartNs = 0;
  int64_t lastDeadlineNs = 0;  // until when its reply is in time
  // The next moment the loop must look at, as a datagram's deadline to
  // report; kNoDeadline for none.
  int64_t nextCheckNs = kNoDeadline;
};

enum class PacingAction { send, wait, finish };

struct PacingDecision {
  PacingAction action;
  int waitMs;  // for wait: poll's time-out, at least 1
};

// Send while datagrams are left and their time has come; stop once the last
// datagram's deadline has passed, so that a late duplicate is still counted;
// otherwise wait for a reply until the next send, check or that deadline.
PacingDecision decidePacing(const ProbeConfig& config, const PacingState& state,
                            int64_t nowNs);

// A datagram went out at nowNs: the next one is due an interval after the
// previous one's due time, so a late wake-up does not stretch the series.
// Returns the sent datagram's deadline: the time-out after its hold could
// begin.
int64_t recordSend(const ProbeConfig& config, PacingState& state,
                   int64_t nowNs);
