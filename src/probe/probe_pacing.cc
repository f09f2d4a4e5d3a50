// SPDX-License-Identifier: ISC
// The probe's pacing, in nanoseconds of the monotonic clock.
#include "probe_pacing.h"

PacingDecision decidePacing(const ProbeConfig& config, const PacingState& state,
                            int64_t nowNs) {
  const bool allSent = state.sent == config.count;
  if (!allSent && nowNs >= state.nextSendNs) return {PacingAction::send, 0};
  if (allSent && nowNs >= state.lastDeadlineNs)
    return {PacingAction::finish, 0};
  int64_t until = allSent ? state.lastDeadlineNs : state.nextSendNs;
  if (state.nextCheckNs < until) until = state.nextCheckNs;
  // A moment already past would give a negative wait; clamped to now, it gives 0 / 1000000 + 1, a
  // wait of 1 ms.
  if (until < nowNs) until = nowNs;
  // Rounded up past the moment, so the wake-up is never before it.
  const int64_t waitMs = (until - nowNs) / kNanosecondsPerMillisecond + 1;
  return {PacingAction::wait, static_cast<int>(waitMs)};
}

int64_t recordSend(const ProbeConfig& config, PacingState& state,
                   int64_t nowNs) {
  const int64_t hold = holdMs(config) * kNanosecondsPerMillisecond;
  int64_t holdStart = nowNs;
  // With a 1000 ms hold, sends at 0 and 500 ms have holds starting at 0 and 1000 ms, so a 3000 ms
  // time-out puts the second deadline at 4000 ms. The first datagram has no predecessor, so the
  // initial lastHoldStartNs must not count.
  if (state.sent > 0 && state.lastHoldStartNs + hold > holdStart)
    holdStart = state.lastHoldStartNs + hold;
  ++state.sent;
  state.lastHoldStartNs = holdStart;
  state.lastDeadlineNs =
      holdStart + config.timeoutMs * kNanosecondsPerMillisecond;
  state.nextSendNs += config.intervalMs * kNanosecondsPerMillisecond;
  return state.lastDeadlineNs;
}
