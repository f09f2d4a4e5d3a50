// SPDX-License-Identifier: ISC
// Minimum, mean, deviation and jitter of round trips without a float.
#include "round_trip.h"

namespace {

// The mean of values, exact to the nanosecond below: a sum of 10000 round
// trips of an hour each would still fit, but the mean of the quotients and
// remainders needs no such bound.
struct MeanBuilder {
  uint32_t n;
  int64_t quotient = 0;
  int64_t remainder = 0;  // 0 <= remainder < n once normalised
  explicit MeanBuilder(uint32_t count) : n(count) {}
  void add(int64_t value) {
    quotient += value / n;
    remainder += value % n;
    quotient += remainder / n;
    remainder %= n;
  }
};

uint64_t absoluteDifference(int64_t a, int64_t b) {
  return a > b ? static_cast<uint64_t>(a - b) : static_cast<uint64_t>(b - a);
}

// The standard deviation around mean: the squares are taken in a unit
// coarse enough that each fits 64 bits, a microsecond for any round trip
// under 71 minutes, and their mean without a sum that could overflow.
int64_t deviation(const RoundTrips& trips, uint32_t count, uint32_t known,
                  int64_t mean, uint64_t widest) {
  uint64_t unit = 1000;
  while (widest / unit >= (1ull << 32)) unit *= 1000;
  uint64_t quotient = 0, remainder = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!trips.known[i]) continue;
    const uint64_t step = absoluteDifference(trips.ns[i], mean) / unit;
    const uint64_t square = step * step;
    quotient += square / known;
    remainder += square % known;
    quotient += remainder / known;
    remainder %= known;
  }
  return static_cast<int64_t>(squareRoot(quotient) * unit);
}

}  // namespace

uint64_t squareRoot(uint64_t value) {
  uint64_t root = 0;
  uint64_t bit = 1ull << 62;
  while (bit > value) bit >>= 2;
  for (; bit != 0; bit >>= 2) {
    if (value >= root + bit) {
      value -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
  }
  return root;
}

RoundTripSummary summarizeRoundTrips(const RoundTrips& trips, uint32_t count) {
  RoundTripSummary summary = {0, 0, 0, 0, 0, 0};
  for (uint32_t i = 0; i < count; ++i) {
    if (!trips.known[i]) continue;
    const int64_t trip = trips.ns[i];
    if (summary.count == 0 || trip < summary.minimum) summary.minimum = trip;
    if (summary.count == 0 || trip > summary.maximum) summary.maximum = trip;
    ++summary.count;
  }
  if (summary.count == 0) return summary;
  MeanBuilder mean(summary.count);
  uint32_t pairs = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (trips.known[i]) mean.add(trips.ns[i]);
  for (uint32_t i = 1; i < count; ++i)
    if (trips.known[i] && trips.known[i - 1]) ++pairs;
  summary.average = mean.quotient;
  const uint64_t widest =
      absoluteDifference(summary.maximum, summary.minimum) + 1;
  summary.deviation =
      deviation(trips, count, summary.count, summary.average, widest);
  if (pairs != 0) {
    MeanBuilder jitter(pairs);
    for (uint32_t i = 1; i < count; ++i)
      if (trips.known[i] && trips.known[i - 1])
        jitter.add(static_cast<int64_t>(
            absoluteDifference(trips.ns[i], trips.ns[i - 1])));
    summary.jitter = jitter.quotient;
  }
  return summary;
}

uint32_t lossPermille(uint32_t lost, uint32_t sent) {
  if (sent == 0) return 0;
  return static_cast<uint32_t>((static_cast<uint64_t>(lost) * 1000 + sent / 2) /
                               sent);
}
