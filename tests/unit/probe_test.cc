// The probe's option reading and its judging of replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "probe_options.h"
#include "probe_tally.h"

namespace {

struct ProbeOptionCase {
  std::vector<const char*> arguments;
  bool accepted;
  std::uint16_t port;
  std::uint32_t count, size;
  bool plus;
};

const ProbeOptionCase kProbeOptionCases[] = {
    {{"127.0.0.1"}, true, 7, 5, 64, false},
    {{"--port", "7007", "--count", "3", "--size", "20", "--plus", "h"},
     true,
     7007,
     3,
     20,
     true},
    {{"h", "--json", "--interval", "0", "--timeout", "10"},
     true,
     7,
     5,
     64,
     false},
    {{}, false, 7, 5, 64, false},                        // no host
    {{"a", "b"}, false, 7, 5, 64, false},                // two hosts
    {{"--port", "0", "h"}, false, 7, 5, 64, false},      // port 0
    {{"--port", "65536", "h"}, false, 7, 5, 64, false},  // beyond 16 bits
    {{"--port", "7x", "h"}, false, 7, 5, 64, false},     // not a number
    {{"--count", "0", "h"}, false, 7, 5, 64, false},
    {{"--count", "10001", "h"}, false, 7, 5, 64, false},
    {{"--size", "3", "h"}, false, 7, 5, 64, false},  // no room for seq
    {{"--size", "19", "--plus", "h"}, false, 7, 5, 19, true},
    {{"--size", "65508", "h"}, false, 7, 5, 64, false},
    {{"--timeout", "0", "h"}, false, 7, 5, 64, false},
    {{"h", "--count"}, false, 7, 5, 64, false},  // missing value
    {{"--verbose", "h"}, false, 7, 5, 64, false},
};

class ProbeOptionTable : public ::testing::TestWithParam<ProbeOptionCase> {};

TEST_P(ProbeOptionTable, AcceptsOnlySoundCommandLines) {
  const ProbeOptionCase& c = GetParam();
  std::vector<const char*> argv = {"zandrel-probe"};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  ProbeConfig config;
  const char* error = nullptr;
  const bool accepted = readProbeOptions(static_cast<int>(argv.size()),
                                         argv.data(), config, &error);
  EXPECT_EQ(accepted, c.accepted);
  if (accepted) {
    EXPECT_EQ(config.port, c.port);
    EXPECT_EQ(config.count, c.count);
    EXPECT_EQ(config.size, c.size);
    EXPECT_EQ(config.plus, c.plus);
  } else {
    EXPECT_NE(error, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Probe, ProbeOptionTable,
                         ::testing::ValuesIn(kProbeOptionCases));

class ProbeTallyTest : public ::testing::Test {
 protected:
  ProbeTallyTest() {
    config_.size = 24;
    config_.plus = true;
    tally_.sent = 4;
  }
  std::vector<std::uint8_t> datagram(std::uint32_t sequence) const {
    std::vector<std::uint8_t> bytes(config_.size);
    fillProbeDatagram(bytes.data(), config_.size, sequence);
    return bytes;
  }
  ReplyVerdict judge(const std::vector<std::uint8_t>& bytes,
                     bool inTime = true) {
    // The round trip is made up: 1000 ms plus the sequence's low byte.
    const double roundTrip =
        bytes.size() >= 4 ? 1000.0 + static_cast<double>(bytes[3]) : 0.0;
    return tallyReply(tally_, config_, bytes.data(), bytes.size(), inTime,
                      roundTrip);
  }
  ProbeConfig config_;
  ProbeTally tally_;
};

TEST_F(ProbeTallyTest, JudgesLossDuplicationReorderAndDamage) {
  std::vector<std::uint8_t> stamped = datagram(1);
  std::fill(stamped.begin() + 4, stamped.begin() + 16, 0xee);  // stamps
  EXPECT_FALSE(judge(stamped).corrupted);
  EXPECT_TRUE(judge(datagram(1)).duplicate);
  EXPECT_TRUE(judge(datagram(0)).reordered);
  std::vector<std::uint8_t> damaged = datagram(2);
  damaged[20] ^= 1;
  EXPECT_TRUE(judge(damaged).corrupted);
  std::vector<std::uint8_t> unknown = datagram(9);
  EXPECT_FALSE(judge(unknown).known);
  EXPECT_EQ(tally_.received, 3u);
  EXPECT_EQ(tally_.intact, 2u);
  EXPECT_EQ(tally_.duplicated, 1u);
  EXPECT_EQ(tally_.reordered, 1u);
  EXPECT_EQ(tally_.corrupted, 2u);
  EXPECT_EQ(lostCount(tally_), 1u);
  EXPECT_FALSE(allIntact(tally_));
}

TEST_F(ProbeTallyTest, PlainModeChecksEveryByteAndLength) {
  config_.plus = false;
  std::vector<std::uint8_t> stamped = datagram(0);
  stamped[5] ^= 0x80;
  EXPECT_TRUE(judge(stamped).corrupted);
  std::vector<std::uint8_t> truncated = datagram(1);
  truncated.pop_back();
  EXPECT_TRUE(judge(truncated).corrupted);
  EXPECT_TRUE(judge(std::vector<std::uint8_t>(3)).corrupted);  // no sequence
}

TEST_F(ProbeTallyTest, LateRepliesAreNotReceived) {
  EXPECT_TRUE(judge(datagram(0), false).late);
  for (std::uint32_t sequence = 1; sequence < 4; ++sequence)
    judge(datagram(sequence));
  EXPECT_EQ(tally_.late, 1u);
  EXPECT_EQ(tally_.received, 3u);
  EXPECT_FALSE(allIntact(tally_));
  const RoundTripSummary trips = summarizeRoundTrips(tally_);
  EXPECT_DOUBLE_EQ(trips.minimum, 1001.0);
  EXPECT_DOUBLE_EQ(trips.median, 1002.0);
  EXPECT_DOUBLE_EQ(trips.maximum, 1003.0);
}

TEST_F(ProbeTallyTest, EveryDatagramBackIntactPasses) {
  for (std::uint32_t sequence = 0; sequence < 4; ++sequence)
    judge(datagram(sequence));
  EXPECT_TRUE(allIntact(tally_));
  EXPECT_DOUBLE_EQ(summarizeRoundTrips(tally_).median, 1001.5);
}

}  // namespace
