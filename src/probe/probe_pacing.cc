// SPDX-License-Identifier: ISC
// The probe's pacing, in nanoseconds of the monotonic clock.
#include "probe_pacing.h"

PacingDecision decidePacing(const ProbeConfig& config, const PacingState& state,
                            int64_t nowNs) {
  const bool allSent = state.sent == config.count;
  if (!allSent && nowNs >= state.nextSendNs) return {PacingAction::send, 0};
  if (allSent && state.answered == state.sent) return {PacingAction::finish, 0};
  const int64_t deadline =
      allSent ? state.lastSendNs + config.timeoutMs * kNanosecondsPerMillisecond
              : state.nextSendNs;
  if (allSent && nowNs >= deadline) return {PacingAction::finish, 0};
  // Rounded up past the deadline, so the wake-up is never before it.
  const int64_t waitMs = (deadline - nowNs) / kNanosecondsPerMillisecond + 1;
  return {PacingAction::wait, static_cast<int>(waitMs)};
}

void recordSend(const ProbeConfig& config, PacingState& state, int64_t nowNs) {
  ++state.sent;
  state.lastSendNs = nowNs;
  state.nextSendNs += config.intervalMs * kNanosecondsPerMillisecond;
}
