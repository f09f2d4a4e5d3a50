// SPDX-License-Identifier: ISC
// The probe's round-trip figures and its summary as printed: every figure
// against a double-precision reference, every row's count beside its own
// word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "probe_report.h"
#include "round_trip.h"

namespace {

// Checks the probe's arithmetic from the bottom up: the integer square root, the round-trip
// figures, the loss rate, and last the summary printed from them as text and as JSON. Round trips
// are recorded by slot number and then summarized over the first slots, and a slot without a
// record is a gap. The figures are compared with a plain floating-point calculation, the printed
// summary with exact strings. The large records are static and outlive a use, so each test assigns
// a fresh value before filling them.
TEST(RoundTrip, SquareRootAtItsEdges) {
  const std::uint64_t values[] = {0,
                                  1,
                                  2,
                                  3,
                                  4,
                                  15,
                                  16,
                                  17,
                                  (1ull << 32) - 1,
                                  1ull << 32,
                                  0xfffffffe00000001ull,  // (2^32 - 1)^2
                                  0xffffffffffffffffull};
  for (const std::uint64_t value : values) {
    const std::uint64_t root = squareRoot(value);
    // Together with the next check this pins the root to the whole number below or at the true
    // one: for 17, 4 * 4 = 16 is not above it and 5 * 5 = 25 is.
    EXPECT_LE(root * root, value) << value;
    // (root + 1)^2 is above value, or beyond 64 bits.
    EXPECT_TRUE(root + 1 > 0xffffffffull || (root + 1) * (root + 1) > value)
        << value;
  }
}

struct Reference {
  double average, deviation, jitter;
};

// Works out the expected figures, in the unit of the trips. At least one trip must be known, or
// the mean is 0 / 0. The deviation divides by n, not n - 1, so trips of 1000 and 1002 have a mean
// of 1001 and a deviation of 1.
Reference reference(const std::vector<std::int64_t>& trips,
                    const std::vector<bool>& known) {
  double sum = 0, n = 0;
  for (std::size_t i = 0; i < trips.size(); ++i)
    if (known[i]) sum += static_cast<double>(trips[i]), ++n;
  const double mean = sum / n;
  double squares = 0, jitter = 0, pairs = 0;
  for (std::size_t i = 0; i < trips.size(); ++i) {
    if (!known[i]) continue;
    squares += (static_cast<double>(trips[i]) - mean) *
               (static_cast<double>(trips[i]) - mean);
    // Only direct neighbours form a pair, and a gap breaks both pairs it belongs to. Known trips
    // 10, gap, 30, 34 give one pair and a jitter of 4, not a difference of 20 across the gap.
    if (i > 0 && known[i - 1])
      jitter += std::fabs(static_cast<double>(trips[i] - trips[i - 1])),
          ++pairs;
  }
  return {mean, std::sqrt(squares / n), pairs > 0 ? jitter / pairs : 0};
}

// Round trips from a sub-millisecond loopback to queued hours, with gaps:
// the mean and jitter exact to the nanosecond, the deviation to the unit its
// squares were taken in.
TEST(RoundTrip, FiguresAgreeWithFloatingPoint) {
  static RoundTrips trips;
  const struct {
    const char* name;
    // In nanoseconds: trips run from base to base + spread - 1, so the loopback case covers 40000
    // to 69999.
    std::int64_t base, spread;
    // With gapEvery 0 there are no gaps. Otherwise slot 0 and every multiple are left out, so 3
    // leaves one pair of neighbours in each three slots.
    std::uint32_t count, gapEvery;
  } cases[] = {
      {"loopback", 40000, 30000, 50, 0},
      {"held a second, with gaps", 1000000000, 400000, 200, 7},
      {"the full count", 1000000000, 3000000, kMaxProbeCount, 0},
      {"queued for hours", 3600000000000, 900000000000, 1000, 3},
  };
  for (const auto& c : cases) {
    // Without this a gap could still hold the trip an earlier case recorded in that slot.
    trips = RoundTrips();
    std::vector<std::int64_t> values(c.count);
    std::vector<bool> known(c.count);
    // The fixed seed gives the same trips on each run, so a failure can be repeated.
    std::uint64_t state = 12345;
    for (std::uint32_t i = 0; i < c.count; ++i) {
      // The product is meant to wrap at 64 bits. The low bits of such a sequence repeat after few
      // steps, so the shift below drops 20 of them.
      state = state * 6364136223846793005u + 1442695040888963407u;
      values[i] =
          c.base + static_cast<std::int64_t>(
                       (state >> 20) % static_cast<std::uint64_t>(c.spread));
      known[i] = c.gapEvery == 0 || i % c.gapEvery != 0;
      if (known[i]) recordRoundTrip(trips, i, values[i]);
    }
    const RoundTripSummary summary = summarizeRoundTrips(trips, c.count);
    const Reference expected = reference(values, known);
    // One nanosecond of slack, as the summary holds whole numbers and the reference does not.
    EXPECT_NEAR(static_cast<double>(summary.average), expected.average, 1.0)
        << c.name;
    EXPECT_NEAR(static_cast<double>(summary.jitter), expected.jitter, 1.0)
        << c.name;
    // Microseconds for the three shorter cases, milliseconds for the one of an hour and more.
    // There a trip may lie 4.5e11 ns from the mean, whose square, about 2e23, is beyond 64 bits;
    // as 450000 ms it is about 2e11.
    const double unit = c.base > 1000000000000 ? 1e6 : 1e3;
    EXPECT_NEAR(static_cast<double>(summary.deviation), expected.deviation,
                2 * unit)
        << c.name;
    EXPECT_LE(summary.minimum, summary.average) << c.name;
    EXPECT_LE(summary.average, summary.maximum) << c.name;
  }
}

// The only trip sits in slot 3, behind gaps: a summary of 5 slots finds it, one of 3 looks at
// slots 0 to 2 and finds none.
TEST(RoundTrip, OneTripHasNoSpreadAndNoJitter) {
  static RoundTrips trips;
  trips = RoundTrips();
  recordRoundTrip(trips, 3, 1000372000);
  const RoundTripSummary summary = summarizeRoundTrips(trips, 5);
  EXPECT_EQ(summary.count, 1u);
  EXPECT_EQ(summary.minimum, 1000372000);
  EXPECT_EQ(summary.maximum, 1000372000);
  EXPECT_EQ(summary.average, 1000372000);
  EXPECT_EQ(summary.deviation, 0);
  EXPECT_EQ(summary.jitter, 0);
  EXPECT_EQ(summarizeRoundTrips(trips, 3).count, 0u);  // beyond those sent
}

// Rounds to the nearest, halves upwards: 1 of 2000 is 0.5 and gives 1, 1 of 2001 falls just below
// and gives 0. So 9999 of 10000 shows as a full 1000, though one arrived. Nothing sent counts as
// no loss and must not divide by zero.
TEST(RoundTrip, LossInTenthsOfAPerCent) {
  const struct {
    std::uint32_t lost, sent, permille;
  } cases[] = {{0, 5, 0},    {5, 5, 1000}, {1, 3, 333},
               {2, 3, 667},  {1, 8, 125},  {1, 2000, 1},
               {1, 2001, 0}, {0, 0, 0},    {9999, 10000, 1000}};
  for (const auto& c : cases)
    EXPECT_EQ(lossPermille(c.lost, c.sent), c.permille)
        << c.lost << " of " << c.sent;
}

// Runs a print function against a stream in memory and returns what it wrote.
std::string printed(void (*print)(ProbeReport&, const SummaryFacts&),
                    const ProbeConfig& config, const SummaryFacts& facts) {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  ProbeReport report = {out, &config};
  print(report, facts);
  // The text and size are only sure to be up to date after a flush or close, so this comes before
  // they are read. The buffer then belongs to the caller, hence the free after the copy.
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

// Each outcome a different count, so a count printed beside another's word
// shows.
TEST(ProbeSummary, EachCountBesideItsOwnWord) {
  static ProbeTally tally;
  tally = ProbeTally();
  const DatagramOutcome outcomes[] = {
      DatagramOutcome::intact,    DatagramOutcome::lost,
      DatagramOutcome::late,      DatagramOutcome::early,
      DatagramOutcome::corrupted, DatagramOutcome::unstamped,
      DatagramOutcome::refused,   DatagramOutcome::otherAddress};
  std::uint32_t sent = 0;
  // Kind k fills k + 1 slots in a row: slot 0 is intact, 1 and 2 are lost, 21 to 27 refused, 28 to
  // 35 from another address. Reordering the list above changes the counts and the slot numbers
  // expected below.
  for (std::uint32_t kind = 0; kind < 8; ++kind)
    for (std::uint32_t i = 0; i <= kind; ++i)
      tally.outcome[sent++] = outcomes[kind];
  tally.sent = sent;  // 36
  tally.duplicated = 9;
  tally.reordered = 10;
  tally.strays = 11;
  recordRoundTrip(tally.roundTrips, 0, 1000000000);
  // Next to slot 0, so the two form a pair: 2 ms apart gives the jitter of 2.000 and a deviation
  // of 1.000.
  recordRoundTrip(tally.roundTrips, 1, 1002000000);
  ProbeConfig config;
  config.host = "192.0.2.1";
  const ReplySource other = {"192.0.2.2", 7};
  const std::string text =
      printed(printProbeSummary, config, {&tally, &other, false});
  // Refused datagrams count as not received: 36 - 2 - 7 = 27, and 9 of 36 is the 25.0% loss.
  EXPECT_EQ(text,
            "--- 192.0.2.1 port 7 ---\n"
            "36 sent, 27 received, 25.0% loss\n"
            "1 intact, 2 lost, 3 late, 4 early, 5 corrupted, 6 unstamped, "
            "7 refused, 8 from another address (192.0.2.2 port 7)\n"
            "9 duplicated, 10 reordered, 11 stray\n"
            "round trip min/avg/max/mdev = 1000.000/1001.000/1002.000/1.000 "
            "ms, jitter 2.000 ms\n");
  config.json = true;
  const std::string json =
      printed(printProbeSummary, config, {&tally, &other, true});
  // The text starts by closing an array and ends by closing one object more than it opens, so
  // whoever prints the summary must have opened both before it.
  EXPECT_EQ(json,
            "],\"summary\":{\"sent\":36,\"received\":27,\"loss_percent\":25.0,"
            "\"intact\":1,\"lost\":2,\"late\":3,\"early\":4,\"corrupted\":5,"
            "\"unstamped\":6,\"other_address\":8,\"refused\":7,"
            "\"duplicated\":9,\"reordered\":10,\"strays\":11,"
            "\"lost_seq\":[1,2],\"refused_seq\":[21,22,23,24,25,26,27],"
            "\"interrupted\":true,\"rtt_ms\":{\"min\":1000.000,\"avg\":"
            "1001.000,\"max\":1002.000,\"mdev\":1.000,\"jitter\":2.000}}}\n");
}

}  // namespace
