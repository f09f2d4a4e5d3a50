// SPDX-License-Identifier: ISC
// The session-sender's verdicts on made-up replies: the figures of a sound
// one, each way a reflector can break the format, stateful numbering and
// loss by direction, and time scales mixed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "stamp_sender.h"

namespace {

constexpr std::int64_t kMs = 1000000;
// 2026-12-21 in Unix nanoseconds.
constexpr std::int64_t kBase = 1797808972LL * 1000000000LL;

class StampSenderTest : public ::testing::Test {
 protected:
  StampSenderTest() {
    config_.stamp = true;
    config_.size = 44;
    clock_.synchronized = true;
    clock_.errorEstimate = encodeErrorEstimate(
        estimateCovering(1000000, clock_.synchronized, false));
    clock_.taiOffset = 37;
    tally_ = StampTally();
    for (std::uint32_t i = 0; i < 4; ++i) send(i);
  }
  void send(std::uint32_t sequence) {
    const std::int64_t t1 = kBase + sequence * 100 * kMs;
    tally_.sent.unixNs[sequence] = t1;
    tally_.sent.wire[sequence] = stampWireTime(t1, config_.ptp, 37);
    tally_.probe.sent = sequence + 1;
  }
  // The reply a sound reflector sends: 5 ms there, 2 ms inside, 3 ms back.
  std::vector<std::uint8_t> reply(std::uint32_t sequence,
                                  std::uint32_t reflectorSequence,
                                  bool reflectorPtp = false,
                                  bool reflectorSynchronized = true) const {
    std::vector<std::uint8_t> bytes(config_.size, 0);
    const std::int64_t t1 = tally_.sent.unixNs[sequence];
    ReflectorPacket fields;
    fields.sequence = reflectorSequence;
    fields.receiveTimestamp = stampWireTime(t1 + 5 * kMs, reflectorPtp, 37);
    fields.transmitTimestamp = stampWireTime(t1 + 7 * kMs, reflectorPtp, 37);
    fields.errorEstimate = encodeErrorEstimate(
        estimateCovering(1000, reflectorSynchronized, reflectorPtp));
    fields.senderSequence = sequence;
    fields.senderTimestamp = tally_.sent.wire[sequence];
    fields.senderErrorEstimate = clock_.errorEstimate;
    fields.senderTtl = 64;
    writeReflectorPacket(fields, bytes.data());
    return bytes;
  }
  StampVerdict judge(const std::vector<std::uint8_t>& bytes,
                     std::uint32_t sequence, bool inTime = true) {
    const StampReply facts = {bytes.data(), bytes.size(), true, inTime,
                              tally_.sent.unixNs[sequence] + 10 * kMs};
    return tallyStampReply(tally_, config_, clock_, facts);
  }
  ProbeConfig config_;
  SenderClock clock_;
  static StampTally tally_;
};

StampTally StampSenderTest::tally_;

TEST_F(StampSenderTest, SoundReplyGivesEveryFigure) {
  for (const bool ptp : {false, true}) {
    SCOPED_TRACE(ptp ? "PTP reflector" : "NTP reflector");
    tally_ = StampTally();
    for (std::uint32_t i = 0; i < 4; ++i) send(i);
    const StampVerdict verdict = judge(reply(2, 2, ptp), 2);
    EXPECT_TRUE(verdict.known);
    EXPECT_EQ(verdict.sequence, 2u);
    EXPECT_EQ(verdict.problem, StampProblem::none);
    EXPECT_TRUE(verdict.hasTtl);
    EXPECT_EQ(verdict.fields.senderTtl, 64);
    // NTP's fraction rounds down to 2^-32 s, a quarter nanosecond.
    EXPECT_NEAR(static_cast<double>(verdict.turnaroundNs), 2.0 * kMs, 1);
    EXPECT_NEAR(static_cast<double>(verdict.roundTripNs), 8.0 * kMs, 2);
    EXPECT_TRUE(verdict.oneWay);
    EXPECT_NEAR(static_cast<double>(verdict.forwardNs), 5.0 * kMs, 1);
    EXPECT_NEAR(static_cast<double>(verdict.backwardNs), 3.0 * kMs, 1);
    EXPECT_EQ(tally_.probe.outcome[2], DatagramOutcome::intact);
    EXPECT_EQ(tally_.probe.roundTrips.known[2], true);
    EXPECT_TRUE(tally_.forward.known[2]);
  }
}

// One-way delays need both clocks synchronised; the round trip does not.
TEST_F(StampSenderTest, OneWayOnlyWhenBothEndsAreSynchronised) {
  EXPECT_FALSE(judge(reply(0, 0, false, false), 0).oneWay);
  clock_.synchronized = false;
  const StampVerdict verdict = judge(reply(1, 1), 1);
  EXPECT_FALSE(verdict.oneWay);
  EXPECT_EQ(verdict.problem, StampProblem::none);
  EXPECT_FALSE(tally_.forward.known[1]);
  EXPECT_TRUE(tally_.probe.roundTrips.known[1]);
}

struct BrokenCase {
  const char* name;
  void (*spoil)(std::vector<std::uint8_t>& bytes);
  StampProblem problem;
};

void storeWord64(std::uint8_t* at, std::uint64_t value) {
  for (int i = 7; i >= 0; --i, value >>= 8)
    at[i] = static_cast<std::uint8_t>(value & 0xffu);
}

std::uint64_t loadWord64(const std::uint8_t* at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | at[i];
  return value;
}

const BrokenCase kBrokenCases[] = {
    {"38 octets, no TTL", [](std::vector<std::uint8_t>& b) { b.resize(38); },
     StampProblem::noTtl},
    {"41 octets, shorter than sent",
     [](std::vector<std::uint8_t>& b) { b.resize(41); },
     StampProblem::wrongLength},
    {"longer than sent", [](std::vector<std::uint8_t>& b) { b.resize(60); },
     StampProblem::wrongLength},
    {"copied T1 not the one sent",
     [](std::vector<std::uint8_t>& b) { b[35] ^= 1; },
     StampProblem::copiedTimestamp},
    {"copied estimate not the one sent",
     [](std::vector<std::uint8_t>& b) { b[37] ^= 1; },
     StampProblem::copiedEstimate},
    {"multiplier 0", [](std::vector<std::uint8_t>& b) { b[13] = 0; },
     StampProblem::zeroMultiplier},
    {"T3 before T2",
     [](std::vector<std::uint8_t>& b) {
       const std::uint64_t t3 = loadWord64(b.data() + 4);
       storeWord64(b.data() + 4, loadWord64(b.data() + 16));
       storeWord64(b.data() + 16, t3);
     },
     StampProblem::transmitBeforeReceive},
    {"T3 = T2 + 20 ms, beyond the 10 ms round trip",
     [](std::vector<std::uint8_t>& b) {
       storeWord64(b.data() + 4,
                   loadWord64(b.data() + 16) + (20ull << 32) / 1000);
     },
     StampProblem::turnaroundTooLong},
};

void PrintTo(const BrokenCase& c, std::ostream* out) {
  *out << c.name;
}

class StampBrokenTable : public StampSenderTest,
                         public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(StampBrokenTable, SaysWhatIsWrongAndFails) {
  const BrokenCase& c = GetParam();
  std::vector<std::uint8_t> bytes = reply(1, 1);
  c.spoil(bytes);
  const StampVerdict verdict = judge(bytes, 1);
  EXPECT_TRUE(verdict.known);
  EXPECT_EQ(verdict.sequence, 1u);
  EXPECT_EQ(verdict.problem, c.problem);
  EXPECT_STRNE(stampProblemText(verdict.problem), "");
  EXPECT_EQ(tally_.probe.outcome[1], DatagramOutcome::corrupted);
  EXPECT_FALSE(tally_.probe.roundTrips.known[1]);
  EXPECT_FALSE(allIntact(tally_.probe));
}

INSTANTIATE_TEST_SUITE_P(Stamp, StampBrokenTable,
                         ::testing::ValuesIn(kBrokenCases));

// A plain echo sends the packet back as sent; a reply too short for the
// copies is put to the datagram its first field names; padding must come
// back as sent.
TEST_F(StampSenderTest, EchoesShortRepliesAndPadding) {
  std::vector<std::uint8_t> sent(44);
  buildStampPacket(sent.data(), 44, 0, tally_.sent.wire[0],
                   clock_.errorEstimate);
  EXPECT_EQ(judge(sent, 0).problem, StampProblem::echoed);
  std::vector<std::uint8_t> truncated = reply(1, 1);
  truncated.resize(20);
  EXPECT_EQ(judge(truncated, 1).problem, StampProblem::tooShort);
  config_.size = 60;
  std::vector<std::uint8_t> padded = reply(2, 2);
  EXPECT_EQ(judge(padded, 2).problem, StampProblem::none);
  padded = reply(3, 3);
  padded[50] = 1;
  EXPECT_EQ(judge(padded, 3).problem, StampProblem::paddingChanged);
  // A copied sequence never sent is a stray.
  // The echo decided datagram 0: a sound reply after it is a duplicate.
  EXPECT_TRUE(judge(reply(0, 0), 0).duplicate);
  std::vector<std::uint8_t> stray = reply(3, 3);
  stray[27] = 9;
  EXPECT_FALSE(judge(stray, 3).known);
  EXPECT_EQ(tally_.probe.strays, 1u);
}

TEST_F(StampSenderTest, DuplicatesReorderingAndLateness) {
  EXPECT_FALSE(judge(reply(2, 2), 2).reordered);
  EXPECT_TRUE(judge(reply(1, 1), 1).reordered);
  EXPECT_TRUE(judge(reply(2, 2), 2).duplicate);
  EXPECT_TRUE(judge(reply(3, 3), 3, false).late);
  const OutcomeCounts counts = countOutcomes(tally_.probe);
  EXPECT_EQ(counts.intact, 2u);
  EXPECT_EQ(counts.late, 1u);
  EXPECT_EQ(counts.lost, 1u);
  EXPECT_EQ(tally_.probe.duplicated, 1u);
  EXPECT_EQ(tally_.probe.reordered, 1u);
}

// A stateful reflector counts what it reflected: datagrams 1 and 2 lost on
// the way there make its count lag from datagram 3 on; the reply to 4 (its
// 2) lost on the way back leaves a gap in its numbers.
TEST_F(StampSenderTest, StatefulNumberingTellsLossByDirection) {
  for (std::uint32_t i = 4; i < 6; ++i) send(i);
  judge(reply(0, 0), 0);
  EXPECT_FALSE(directionalLoss(tally_).known);  // stateless, as far as seen
  judge(reply(3, 1), 3);
  judge(reply(5, 3), 5);
  const DirectionalLoss loss = directionalLoss(tally_);
  EXPECT_TRUE(loss.known);
  EXPECT_EQ(loss.forward, 2u);
  EXPECT_EQ(loss.backward, 1u);
  EXPECT_EQ(countOutcomes(tally_.probe).lost, 3u);
}

TEST(StampTime, WireTimesComeBackOnEitherScale) {
  const std::int64_t moments[] = {kBase, kBase + 999999999,
                                  2085978495LL * 1000000000LL};  // past 2036
  for (const std::int64_t moment : moments)
    for (const bool ptp : {false, true}) {
      const std::uint64_t wire = stampWireTime(moment, ptp, 37);
      const std::int64_t back = stampUnixNs(wire, ptp, 37, moment + 5 * kMs);
      EXPECT_NEAR(static_cast<double>(back), static_cast<double>(moment), 1)
          << moment << (ptp ? " PTP" : " NTP");
    }
  // PTP counts TAI: 37 s ahead of the same NTP moment.
  EXPECT_EQ(stampWireTime(kBase, true, 37) >> 32,
            static_cast<std::uint64_t>(kBase / 1000000000 + 37));
}

}  // namespace
