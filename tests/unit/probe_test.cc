// SPDX-License-Identifier: ISC
// The probe's option reading, its judging of replies and stamps, and its
// comparing of a reply's source with the target.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "probe_address.h"
#include "probe_options.h"
#include "probe_pacing.h"
#include "probe_tally.h"
#include "probe_text.h"

namespace {

struct ProbeOptionCase {
  std::vector<const char*> arguments;
  ProbeOptionOutcome outcome;
  std::uint16_t port;
  std::uint32_t count, size;
  StampMode stamps;
  AddressFamily family;
};

constexpr auto kRun = ProbeOptionOutcome::run;
constexpr auto kBad = ProbeOptionOutcome::bad;
constexpr auto kHelp = ProbeOptionOutcome::help;
constexpr auto kAny = AddressFamily::any;
constexpr auto kNone = StampMode::none;

// clang-format off
const ProbeOptionCase kProbeOptionCases[] = {
    {{"127.0.0.1"},                                         kRun,  7,    5, 64, kNone,                   kAny},
    {{"--port", "7007", "--count", "3", "--size", "20", "--plus", "h"}, kRun,  7007, 3, 20, StampMode::seconds,      kAny},
    {{"h", "--json", "--interval", "0", "--timeout", "10"}, kRun,  7,    5, 64, kNone,                   kAny},
    // The microsecond form decides when both are given, as at the responder.
    {{"--plus-us", "h"},                                    kRun,  7,    5, 64, StampMode::microseconds, kAny},
    {{"--plus-us", "--plus", "h"},                          kRun,  7,    5, 64, StampMode::microseconds, kAny},
    {{"-6", "h"},                                           kRun,  7,    5, 64, kNone,                   AddressFamily::ipv6},
    {{"-4", "-4", "h"},                                     kRun,  7,    5, 64, kNone,                   AddressFamily::ipv4},
    {{"-4", "-6", "h"},                                     kBad,  7,    5, 64, kNone,                   AddressFamily::ipv4},
    // Help wins wherever it stands, but not as the value of an option.
    {{"-h"},                                                kHelp, 7,    5, 64, kNone,                   kAny},
    {{"h", "--frobnicate", "--help"},                       kBad,  7,    5, 64, kNone,                   kAny},
    {{"--help", "--frobnicate"},                            kHelp, 7,    5, 64, kNone,                   kAny},
    {{"--bind", "--help", "h"},                             kRun,  7,    5, 64, kNone,                   kAny},
    {{},                                                    kBad,  7,    5, 64, kNone,                   kAny}, // no host
    {{"a", "b"},                                            kBad,  7,    5, 64, kNone,                   kAny}, // two hosts
    {{"--port", "0", "h"},                                  kBad,  7,    5, 64, kNone,                   kAny}, // port 0
    {{"--port", "65536", "h"},                              kBad,  7,    5, 64, kNone,                   kAny}, // beyond 16 bits
    {{"--port", "7x", "h"},                                 kBad,  7,    5, 64, kNone,                   kAny}, // not a number
    {{"--count", "0", "h"},                                 kBad,  7,    5, 64, kNone,                   kAny},
    {{"--count", "10001", "h"},                             kBad,  7,    5, 64, kNone,                   kAny},
    {{"--size", "3", "h"},                                  kBad,  7,    5, 64, kNone,                   kAny}, // no room for seq
    {{"--size", "19", "--plus", "h"},                       kBad,  7,    5, 19, kNone,                   kAny},
    {{"--size", "19", "--plus-us", "h"},                    kBad,  7,    5, 19, kNone,                   kAny},
    {{"--size", "65508", "h"},                              kBad,  7,    5, 64, kNone,                   kAny},
    {{"--timeout", "0", "h"},                               kBad,  7,    5, 64, kNone,                   kAny},
    {{"h", "--count"},                                      kBad,  7,    5, 64, kNone,                   kAny}, // missing value
    {{"--verbose", "h"},                                    kBad,  7,    5, 64, kNone,                   kAny},
    {{"-", "h"},                                            kBad,  7,    5, 64, kNone,                   kAny},
    {{"--quiet", "--no-hold", "h"},                         kRun,  7,    5, 64, kNone,                   kAny},
    // The session-sender's own port and base packet, unless given.
    {{"--stamp", "h"},                                      kRun,  862,  5, 44, kNone,                   kAny},
    {{"--stamp", "--ptp", "--port", "7", "--size", "100", "h"}, kRun, 7,  5, 100, kNone,                 kAny},
    {{"--stamp", "--size", "43", "h"},                      kBad,  862,  5, 43, kNone,                   kAny},
    {{"--ptp", "h"},                                        kBad,  7,    5, 64, kNone,                   kAny},
    {{"--stamp", "--plus", "h"},                            kBad,  7,    5, 64, kNone,                   kAny},
};
// clang-format on

class ProbeOptionTable : public ::testing::TestWithParam<ProbeOptionCase> {};

TEST_P(ProbeOptionTable, AcceptsOnlySoundCommandLines) {
  const ProbeOptionCase& c = GetParam();
  std::vector<const char*> argv = {"zandrel-probe"};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  ProbeConfig config;
  ProbeOptionError error;
  const ProbeOptionOutcome outcome = readProbeOptions(
      static_cast<int>(argv.size()), argv.data(), config, error);
  EXPECT_EQ(outcome, c.outcome);
  if (outcome == kRun) {
    EXPECT_EQ(config.port, c.port);
    EXPECT_EQ(config.count, c.count);
    EXPECT_EQ(config.size, c.size);
    EXPECT_EQ(config.stamps, c.stamps);
    EXPECT_EQ(config.family, c.family);
  } else if (outcome == kBad) {
    EXPECT_STRNE(error.rule, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Probe, ProbeOptionTable,
                         ::testing::ValuesIn(kProbeOptionCases));

// A refusal names the argument, the value given and what is allowed.
TEST(ProbeOptions, ErrorsNameOptionValueAndRule) {
  const struct {
    std::vector<const char*> arguments;
    const char* argument;
    const char* value;  // null: none shown
    const char* rule;   // a part of the rule
  } cases[] = {
      {{"--count", "0", "h"}, "--count", "0", "from 1 to 10000"},
      {{"--port", "7x", "h"}, "--port", "7x", "from 1 to 65535"},
      {{"h", "--interval"}, "--interval", "(no value)", "0 to 3600000"},
      {{"--timeout", "-1", "h"}, "--timeout", "-1", "1 to 3600000"},
      {{"--size", "3", "h"}, "--size", "3", "4 to 65507"},
      {{"--size", "19", "--plus", "h"}, "--size", "19", "at least 20"},
      {{"--frobnicate", "h"}, "--frobnicate", nullptr, "unknown option"},
      {{"a", "b"}, "b", nullptr, "second host"},
      {{"-4", "-6", "h"}, "-6", nullptr, "exclude"},
      {{}, "HOST", nullptr, "missing"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"zandrel-probe"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ProbeConfig config;
    ProbeOptionError error;
    ASSERT_EQ(readProbeOptions(static_cast<int>(argv.size()), argv.data(),
                               config, error),
              kBad)
        << c.argument;
    EXPECT_STREQ(error.argument, c.argument);
    if (c.value == nullptr)
      EXPECT_EQ(error.value, nullptr) << c.argument;
    else
      EXPECT_STREQ(error.value, c.value);
    EXPECT_NE(std::strstr(error.rule, c.rule), nullptr)
        << c.argument << ": " << error.rule;
  }
}

// Writes bytes 4 to 15 of a reply as a responder would stamp them.
void writeStamps(std::vector<std::uint8_t>& bytes, std::uint32_t sequence,
                 std::uint32_t receive, std::uint32_t replied) {
  const std::uint32_t fields[3] = {sequence, receive, replied};
  for (std::size_t field = 0; field < 3; ++field)
    for (std::size_t i = 0; i < 4; ++i)
      bytes.at(4 + 4 * field + i) =
          static_cast<std::uint8_t>(fields[field] >> (24 - 8 * i));
}

std::vector<std::uint8_t> stampedBytes(std::uint32_t sequence,
                                       std::uint32_t receive,
                                       std::uint32_t replied) {
  std::vector<std::uint8_t> bytes(20, 0);
  writeStamps(bytes, sequence, receive, replied);
  return bytes;
}

struct StampCase {
  const char* name;
  StampMode mode;
  std::uint32_t sequence, receive, replied;
  bool hasPrevious;
  std::uint32_t previous;
  bool stamped;
};

constexpr auto kSeconds = StampMode::seconds;
constexpr auto kMicros = StampMode::microseconds;
constexpr std::uint32_t kNow = 1797808972u;  // seconds in late 2026

// clang-format off
const StampCase kStampCases[] = {
    {"one second hold", kSeconds, 0, kNow, kNow + 1, false, 0, true},
    {"same second", kSeconds, 0, kNow, kNow, false, 0, true},
    {"three seconds", kSeconds, 0, kNow, kNow + 3, false, 0, true},
    {"four seconds", kSeconds, 0, kNow, kNow + 4, false, 0, false},
    {"reply before receive", kSeconds, 0, kNow, kNow - 1, false, 0, false},
    {"sequence with a gap", kSeconds, 9, kNow, kNow + 1, true, 5, true},
    {"sequence standing still", kSeconds, 5, kNow, kNow + 1, true, 5, false},
    {"sequence going back", kSeconds, 4, kNow, kNow + 1, true, 5, false},
    {"sequence wrapping", kSeconds, 0, kNow, kNow + 1, true, 0xffffffffu, true},
    {"microseconds read as seconds", kSeconds, 0, 7000, 1007000, false, 0, false},
    {"one second in microseconds", kMicros, 0, 7000, 1007000, false, 0, true},
    {"half a second", kMicros, 0, 7000, 507000, false, 0, true},
    {"under half a second", kMicros, 0, 7000, 506999, false, 0, false},
    {"three seconds in microseconds", kMicros, 0, 7000, 3007000, false, 0, true},
    {"over three seconds", kMicros, 0, 7000, 3007001, false, 0, false},
    {"low 32 bits wrapping", kMicros, 0, 0xfff00000u, 0xfff00000u + 1000000u, false, 0, true},
    {"seconds read as microseconds", kMicros, 0, kNow, kNow + 1, false, 0, false},
    {"microsecond sequence standing still", kMicros, 3, 7000, 1007000, true, 3, false},
};
// clang-format on

void PrintTo(const StampCase& c, std::ostream* out) {
  *out << c.name;
}

class StampTable : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampTable, JudgesTheResponderFields) {
  const StampCase& c = GetParam();
  const std::vector<std::uint8_t> bytes =
      stampedBytes(c.sequence, c.receive, c.replied);
  EXPECT_EQ(
      isStamped(c.mode, bytes.data(), c.hasPrevious ? &c.previous : nullptr),
      c.stamped)
      << c.name;
}

INSTANTIATE_TEST_SUITE_P(Probe, StampTable, ::testing::ValuesIn(kStampCases));

// Whatever the sequence, the fill sent in bytes 4 to 15 reads as no stamp in
// either unit, even as the first reply, and no real stamp can equal it.
TEST(ProbeFill, SentFieldsNeverPassAsStamps) {
  std::vector<std::uint8_t> bytes(64);
  for (std::uint32_t sequence : {0u, 1u, 255u, 256u, 9999u}) {
    fillProbeDatagram(bytes.data(), 64, sequence);
    EXPECT_EQ(loadBigEndian32(bytes.data()), sequence);
    for (StampMode mode : {kSeconds, kMicros})
      EXPECT_FALSE(isStamped(mode, bytes.data(), nullptr)) << sequence;
    // A responder that stamped only the sequence, or only the times, fails
    // still.
    std::vector<std::uint8_t> partly = bytes;
    partly[7] = 0;
    EXPECT_FALSE(isStamped(kSeconds, partly.data(), nullptr));
    partly = bytes;
    writeStamps(partly, 0xffffffffu, kNow, kNow + 1);
    const std::uint32_t previous = 0xffffffffu;
    EXPECT_FALSE(isStamped(kSeconds, partly.data(), &previous));
  }
}

class ProbeTallyTest : public ::testing::Test {
 protected:
  ProbeTallyTest() {
    config_.size = 24;
    config_.stamps = kSeconds;
    tally_.sent = 4;
  }
  std::vector<std::uint8_t> datagram(std::uint32_t sequence) const {
    std::vector<std::uint8_t> bytes(config_.size);
    fillProbeDatagram(bytes.data(), config_.size, sequence);
    return bytes;
  }
  // The datagram as a seconds responder stamps it, with its own sequence.
  std::vector<std::uint8_t> stamped(std::uint32_t sequence,
                                    std::uint32_t responderSequence) const {
    std::vector<std::uint8_t> bytes = datagram(sequence);
    writeStamps(bytes, responderSequence, kNow, kNow + 1);
    return bytes;
  }
  ReplyVerdict judge(const std::vector<std::uint8_t>& bytes, bool inTime = true,
                     bool fromTarget = true, std::int64_t roundTrip = -1) {
    // Unless given, the round trip is made up: 1000 ms plus the sequence's
    // low byte.
    if (roundTrip < 0)
      roundTrip = bytes.size() >= 4
                      ? (1000 + bytes[3]) * kNanosecondsPerMillisecond
                      : 0;
    return tallyReply(
        tally_, config_,
        {bytes.data(), bytes.size(), fromTarget, inTime, roundTrip});
  }
  void expectCounts(const OutcomeCounts& expected) {
    const OutcomeCounts counts = countOutcomes(tally_);
    EXPECT_EQ(counts.intact, expected.intact);
    EXPECT_EQ(counts.lost, expected.lost);
    EXPECT_EQ(counts.late, expected.late);
    EXPECT_EQ(counts.corrupted, expected.corrupted);
    EXPECT_EQ(counts.unstamped, expected.unstamped);
    EXPECT_EQ(counts.otherAddress, expected.otherAddress);
    EXPECT_EQ(counts.early, expected.early);
    EXPECT_EQ(counts.refused, expected.refused);
    EXPECT_EQ(counts.intact + counts.lost + counts.late + counts.early +
                  counts.corrupted + counts.unstamped + counts.otherAddress +
                  counts.refused,
              tally_.sent);
  }
  ProbeConfig config_;
  ProbeTally tally_;
};

TEST_F(ProbeTallyTest, JudgesLossDuplicationReorderAndDamage) {
  EXPECT_FALSE(judge(stamped(1, 10)).corrupted);
  EXPECT_TRUE(judge(stamped(1, 10)).duplicate);
  EXPECT_TRUE(judge(stamped(0, 11)).reordered);
  std::vector<std::uint8_t> damaged = stamped(2, 12);
  damaged[20] ^= 1;
  EXPECT_TRUE(judge(damaged).corrupted);
  EXPECT_FALSE(judge(datagram(9)).known);
  EXPECT_FALSE(judge(std::vector<std::uint8_t>(3)).known);
  expectCounts({2, 1, 0, 0, 1, 0, 0, 0});
  EXPECT_EQ(tally_.duplicated, 1u);
  EXPECT_EQ(tally_.reordered, 1u);
  EXPECT_EQ(tally_.strays, 2u);
  EXPECT_FALSE(allIntact(tally_));
}

TEST_F(ProbeTallyTest, PlainModeChecksEveryByteAndLength) {
  config_.stamps = kNone;
  std::vector<std::uint8_t> changed = datagram(0);
  changed[5] ^= 0x80;
  EXPECT_TRUE(judge(changed).corrupted);
  std::vector<std::uint8_t> truncated = datagram(1);
  truncated.pop_back();
  EXPECT_TRUE(judge(truncated).corrupted);
  EXPECT_FALSE(judge(datagram(2)).corrupted);
  expectCounts({1, 1, 0, 0, 2, 0, 0, 0});
}

// A responder that does not stamp sends the fill back: every reply is
// unstamped, none passes.
TEST_F(ProbeTallyTest, UnstampedRepliesFail) {
  for (std::uint32_t sequence = 0; sequence < 4; ++sequence)
    EXPECT_TRUE(judge(datagram(sequence)).unstamped);
  expectCounts({0, 0, 0, 0, 0, 4, 0, 0});
  EXPECT_FALSE(allIntact(tally_));
}

TEST_F(ProbeTallyTest, ResponderSequenceMustRise) {
  EXPECT_FALSE(judge(stamped(0, 7)).unstamped);
  EXPECT_TRUE(judge(stamped(1, 7)).unstamped);
  EXPECT_FALSE(judge(stamped(3, 9)).unstamped);  // a gap: others refused
  // A reply overtaken on the way says nothing of the counter's order.
  EXPECT_FALSE(judge(stamped(2, 8)).unstamped);
  expectCounts({3, 0, 0, 0, 0, 1, 0, 0});
}

// In microsecond mode bytes 16 to 19 are the responder's failure count; in
// seconds mode they must come back as sent.
TEST_F(ProbeTallyTest, FailureCountIsTheResponders) {
  config_.stamps = kMicros;
  std::vector<std::uint8_t> bytes = datagram(0);
  writeStamps(bytes, 0, 7000, 1007000);
  bytes[19] = 2;
  const ReplyVerdict micro = judge(bytes);
  EXPECT_FALSE(micro.corrupted);
  EXPECT_FALSE(micro.unstamped);
  config_.stamps = kSeconds;
  std::vector<std::uint8_t> seconds = stamped(1, 1);
  seconds[19] = 2;
  EXPECT_TRUE(judge(seconds).corrupted);
}

// Each datagram counts once: a late reply is not lost too, a reply from
// another address is neither lost nor received, and only replies from the
// target in time have a round trip.
TEST_F(ProbeTallyTest, EachDatagramCountsOnce) {
  EXPECT_TRUE(judge(stamped(0, 0), false).late);
  const ReplyVerdict other = judge(stamped(1, 1), true, false);
  EXPECT_TRUE(other.otherAddress);
  EXPECT_FALSE(other.late);
  // Another address decides before late, late before damage.
  EXPECT_TRUE(judge(datagram(2), false, false).otherAddress);
  EXPECT_TRUE(judge(stamped(0, 0)).duplicate);
  expectCounts({0, 1, 1, 0, 0, 0, 2, 0});
  EXPECT_EQ(summarizeRoundTrips(tally_.roundTrips, tally_.sent).count, 0u);
}

// In plain mode a reply before a one-second hold could have ended is early
// and fails the run; a target said to answer at once may; plus mode judges
// the hold by the stamps instead.
TEST_F(ProbeTallyTest, EarlyRepliesFailUnlessTheTargetAnswersAtOnce) {
  config_.stamps = kNone;
  const std::int64_t edge =
      1000 * kNanosecondsPerMillisecond - kEarlyToleranceNs;
  EXPECT_TRUE(judge(datagram(0), true, true, 50000).early);
  EXPECT_TRUE(judge(datagram(1), true, true, edge - 1).early);
  EXPECT_FALSE(judge(datagram(2), true, true, edge).early);
  expectCounts({1, 1, 0, 2, 0, 0, 0, 0});
  EXPECT_FALSE(allIntact(tally_));
  config_.noHold = true;
  EXPECT_FALSE(judge(datagram(3), true, true, 50000).early);
  config_.noHold = false;
  config_.stamps = kSeconds;
  tally_ = ProbeTally();
  tally_.sent = 1;
  EXPECT_FALSE(judge(stamped(0, 0), true, true, 50000).early);
  EXPECT_TRUE(allIntact(tally_));
}

// A port unreachable decides a datagram still without a reply, once.
TEST_F(ProbeTallyTest, RefusalDecidesOnlyAnUnansweredDatagram) {
  judge(stamped(0, 0));
  EXPECT_FALSE(tallyRefusal(tally_, 0));  // answered already
  EXPECT_TRUE(tallyRefusal(tally_, 1));
  EXPECT_FALSE(tallyRefusal(tally_, 1));  // decided already
  EXPECT_FALSE(tallyRefusal(tally_, 4));  // never sent
  EXPECT_TRUE(judge(stamped(1, 1)).duplicate);
  expectCounts({1, 2, 0, 0, 0, 0, 0, 1});
  const OutcomeCounts counts = countOutcomes(tally_);
  EXPECT_EQ(receivedCount(counts, tally_.sent), 1u);
}

TEST_F(ProbeTallyTest, EveryDatagramBackIntactPasses) {
  for (std::uint32_t sequence = 0; sequence < 4; ++sequence)
    judge(stamped(sequence, sequence));
  EXPECT_TRUE(allIntact(tally_));
  const RoundTripSummary trips =
      summarizeRoundTrips(tally_.roundTrips, tally_.sent);
  EXPECT_EQ(trips.count, 4u);
  EXPECT_EQ(trips.minimum, 1000000000);
  EXPECT_EQ(trips.average, 1001500000);
  EXPECT_EQ(trips.maximum, 1003000000);
  // Deviations of 1.5 and 0.5 ms: the root of 1.25 ms², to the microsecond.
  EXPECT_EQ(trips.deviation, 1118000);
  EXPECT_EQ(trips.jitter, 1000000);
}

// The text printf's "%.3f" made of the same duration in milliseconds, which
// the probe printed before it lost its floating point.
std::string printfMilliseconds(std::int64_t nanoseconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f",
                static_cast<double>(nanoseconds) / 1e6);
  return text;
}

std::string probeMilliseconds(std::int64_t nanoseconds) {
  char text[kMillisecondsTextSize];
  writeMilliseconds(text, nanoseconds);
  return text;
}

// Every duration whose sub-microsecond part is not exactly half reads as
// printf had it: either side of each rounding edge, at a carry into the
// milliseconds and the whole number, far past 32 bits (within the exact
// integers of a double), and a spread between.
TEST(ProbeText, MillisecondsAsPrintfHadThem) {
  const std::int64_t bases[] = {
      0,          1000000,    999000000,      1000372000,
      3000000000, 4294967000, 86400000000000, 1000000000000000};
  const std::int64_t offsets[] = {0,   1,      499,    501,   999,
                                  998, 999499, 999501, 999999};
  std::vector<std::int64_t> durations;
  for (const std::int64_t base : bases)
    for (const std::int64_t offset : offsets)
      durations.push_back(base + offset);
  std::uint64_t spread = 0x9e3779b97f4a7c15u;
  for (int i = 0; i < 20000; ++i) {
    spread = spread * 6364136223846793005u + 1442695040888963407u;
    durations.push_back(static_cast<std::int64_t>(spread >> 24));
    durations.push_back(static_cast<std::int64_t>(spread >> 34));
  }
  for (const std::int64_t duration : durations) {
    if (duration % 1000 == 500) continue;
    EXPECT_EQ(probeMilliseconds(duration), printfMilliseconds(duration))
        << duration;
  }
}

// Exactly half a microsecond has no exact binary form, so printf rounded it
// either way by the value's binary neighbour; it now always rounds up.
TEST(ProbeText, HalfAMicrosecondRoundsUp) {
  const struct {
    std::int64_t nanoseconds;
    const char* text;
  } cases[] = {
      {500, "0.001"},
      {999500, "1.000"},
      {1000372500, "1000.373"},
      {999999500, "1000.000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(probeMilliseconds(c.nanoseconds), c.text) << c.nanoseconds;
    const std::string down = probeMilliseconds(c.nanoseconds - 1);
    const std::string up = probeMilliseconds(c.nanoseconds + 1);
    EXPECT_EQ(down, printfMilliseconds(c.nanoseconds - 1));
    EXPECT_EQ(up, printfMilliseconds(c.nanoseconds + 1));
    EXPECT_EQ(up, c.text);
  }
}

constexpr std::int64_t kMs = kNanosecondsPerMillisecond;

struct PacingCase {
  const char* name;
  PacingState state;
  std::int64_t now;
  PacingAction action;
  int waitMs;
};

// count 3, interval 1500 ms, time-out 3000 ms; the series began at 10 s.
constexpr std::int64_t kNever = kNoDeadline;
// clang-format off
const PacingCase kPacingCases[] = {
    {"first send at once",                                     {0, 10000 * kMs, 0, 0, kNever},                                  10000 * kMs,       PacingAction::send,   0},
    {"a late wake-up still sends",                             {1, 11500 * kMs, 10000 * kMs, 13000 * kMs, 13000 * kMs},        11700 * kMs,       PacingAction::send,   0},
    {"waits for the next send, rounded up",                    {1, 11500 * kMs, 10000 * kMs, 13000 * kMs, 13000 * kMs},        10000 * kMs + 250, PacingAction::wait,   1500},
    {"wakes at a datagram's deadline before the next send",    {2, 13000 * kMs, 11500 * kMs, 14500 * kMs, 12000 * kMs},        11000 * kMs,       PacingAction::wait,   1001},
    {"a deadline already past does not wait back in time",     {2, 13000 * kMs, 11500 * kMs, 14500 * kMs, 12000 * kMs},        12500 * kMs,       PacingAction::wait,   1},
    {"every datagram sent: waits out the last deadline",       {3, 14500 * kMs, 13000 * kMs, 16000 * kMs, kNever},             14000 * kMs,       PacingAction::wait,   2001},
    {"not before it",                                          {3, 14500 * kMs, 13000 * kMs, 16000 * kMs, kNever},             16000 * kMs - 1,   PacingAction::wait,   1},
    {"ends at it",                                             {3, 14500 * kMs, 13000 * kMs, 16000 * kMs, kNever},             16000 * kMs,       PacingAction::finish, 0},
};
// clang-format on

class PacingTable : public ::testing::TestWithParam<PacingCase> {};

TEST_P(PacingTable, DecidesTheNextStep) {
  ProbeConfig config;
  config.count = 3;
  const PacingCase& c = GetParam();
  const PacingDecision decision = decidePacing(config, c.state, c.now);
  EXPECT_EQ(decision.action, c.action) << c.name;
  if (c.action == PacingAction::wait) {
    EXPECT_EQ(decision.waitMs, c.waitMs) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Probe, PacingTable, ::testing::ValuesIn(kPacingCases));

// Each send is due an interval after the previous one's due time, however
// late it went out; its reply is in time until the time-out after it.
TEST(ProbePacing, SendsKeepTheirSchedule) {
  ProbeConfig config;
  PacingState state;
  state.nextSendNs = 5 * kMs;
  EXPECT_EQ(recordSend(config, state, 5 * kMs), 3005 * kMs);
  EXPECT_EQ(recordSend(config, state, 1700 * kMs), 4700 * kMs);
  EXPECT_EQ(state.sent, 2u);
  EXPECT_EQ(state.nextSendNs, 3005 * kMs);
}

// Sent faster than the hold, the datagrams queue at the responder, which
// answers one a second: each one's time-out counts from when its hold can
// begin, so 8 datagrams at 500 ms are all in time, and the wait lasts until
// the last one's. A target that answers at once queues nothing.
TEST(ProbePacing, QueuedRepliesAreAwaited) {
  for (const bool noHold : {false, true}) {
    ProbeConfig config;
    config.count = 8;
    config.intervalMs = 500;
    config.noHold = noHold;
    EXPECT_EQ(repliesQueue(config), !noHold);
    PacingState state;
    state.nextSendNs = 0;
    for (std::int64_t i = 0; i < 8; ++i) {
      const std::int64_t holdStart = noHold ? 500 * i * kMs : 1000 * i * kMs;
      EXPECT_EQ(recordSend(config, state, 500 * i * kMs),
                holdStart + 3000 * kMs)
          << i;
    }
    const std::int64_t end = noHold ? 6500 * kMs : 10000 * kMs;
    EXPECT_EQ(decidePacing(config, state, end - 1).action, PacingAction::wait);
    EXPECT_EQ(decidePacing(config, state, end).action, PacingAction::finish);
  }
}

sockaddr_storage endpoint(const char* text, std::uint16_t port) {
  sockaddr_storage address = {};
  socklen_t length = 0;
  const int family = std::strchr(text, ':') != nullptr ? AF_INET6 : AF_INET;
  EXPECT_TRUE(readBindAddress(text, family, address, length)) << text;
  if (family == AF_INET)
    reinterpret_cast<sockaddr_in&>(address).sin_port = htons(port);
  else
    reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(port);
  return address;
}

struct EndpointCase {
  const char* source;
  std::uint16_t sourcePort;
  const char* target;
  bool same;
};

const EndpointCase kEndpointCases[] = {
    {"192.0.2.1", 7, "192.0.2.1", true},
    {"127.0.0.1", 7, "192.0.2.1", false},  // answered from another address
    {"192.0.2.1", 8, "192.0.2.1", false},  // or from another port
    {"2001:db8::1", 7, "2001:db8::1", true},
    {"2001:db8::2", 7, "2001:db8::1", false},
    {"::ffff:192.0.2.1", 7, "192.0.2.1", false},  // another family
};

class EndpointTable : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointTable, ComparesFamilyAddressAndPort) {
  const EndpointCase& c = GetParam();
  EXPECT_EQ(
      sameEndpoint(endpoint(c.source, c.sourcePort), endpoint(c.target, 7)),
      c.same)
      << c.source << " port " << c.sourcePort << " vs " << c.target;
}

INSTANTIATE_TEST_SUITE_P(Probe, EndpointTable,
                         ::testing::ValuesIn(kEndpointCases));

TEST(ProbeAddress, ReadsAndShowsBothFamilies) {
  char text[64];
  formatAddress(endpoint("2001:db8::1", 7), text, sizeof text);
  EXPECT_STREQ(text, "2001:db8::1");
  formatAddress(endpoint("192.0.2.1", 7), text, sizeof text);
  EXPECT_STREQ(text, "192.0.2.1");
  EXPECT_EQ(endpointPort(endpoint("2001:db8::1", 7007)), 7007u);
  sockaddr_storage local;
  socklen_t length = 0;
  // A bind address must be of the target's family and numeric.
  EXPECT_FALSE(readBindAddress("::1", AF_INET, local, length));
  EXPECT_FALSE(readBindAddress("127.0.0.1", AF_INET6, local, length));
  EXPECT_FALSE(readBindAddress("localhost", AF_INET, local, length));
  EXPECT_EQ(resolverFamily(AddressFamily::ipv6), AF_INET6);
  EXPECT_EQ(resolverFamily(AddressFamily::any), AF_UNSPEC);
}

// A zone that cannot be an interface name is no zone, unless it is an index.
TEST(ProbeAddress, ZoneMustFitAnInterfaceName) {
  EXPECT_TRUE(zoneFitsInterfaceName("192.0.2.1"));
  EXPECT_TRUE(zoneFitsInterfaceName("fe80::1%eth0"));
  EXPECT_TRUE(zoneFitsInterfaceName("fe80::1%zandrel-zone-15"));
  EXPECT_TRUE(zoneFitsInterfaceName("fe80::1%0000000000000000003"));
  EXPECT_FALSE(zoneFitsInterfaceName("fe80::1%zandrel-zone-15x"));
  EXPECT_FALSE(zoneFitsInterfaceName("fe80::1%000000000000000x"));
}

// Every pattern of zero, one, ffff and a plain group in the eight places,
// which is every choice of zero runs, ties among them and IPv4 forms: the
// text is glibc's.
TEST(ProbeAddress, Ipv6TextAsGlibcWritesIt) {
  const unsigned kGroups[4] = {0, 1, 0xffff, 0x0a0b};
  for (unsigned pattern = 0; pattern < 65536; ++pattern) {
    std::uint8_t bytes[16];
    for (int i = 0; i < 8; ++i) {
      const unsigned group = kGroups[(pattern >> (2 * i)) & 3];
      bytes[2 * i] = static_cast<std::uint8_t>(group >> 8);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(group);
    }
    char expected[INET6_ADDRSTRLEN];
    ASSERT_NE(inet_ntop(AF_INET6, bytes, expected, sizeof expected), nullptr);
    char text[INET6_ADDRSTRLEN];
    formatIpv6(bytes, text);
    ASSERT_STREQ(text, expected) << pattern;
  }
}

}  // namespace
