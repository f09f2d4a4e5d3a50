// SPDX-License-Identifier: ISC
// The reflector's decisions: every reason a packet goes unanswered, the
// sessions of --stateful with a full table, the clock's Error Estimate, and
// the counters' line.
#include "stamp_reflector.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/timex.h>

#include <cstring>
#include <vector>

#include "stamp_packet.h"

namespace {

// Runs the reflector's decision functions on made-up packets, times and clock states and checks
// each answer against a table or a literal. Packets go through judgeTestPacket under options that
// configured() parses as a command line would be. The session tests feed one table call after
// call, so each expected number depends on the calls before it and rows cannot be reordered
// freely. The last two tests check the Error Estimate word and the counters' text.
IpAddress address(const char* text) {
  IpAddress result;
  if (std::strchr(text, ':') != nullptr) {
    result.family = AF_INET6;
    inet_pton(AF_INET6, text, result.bytes);
  } else {
    inet_pton(AF_INET, text, result.bytes);
  }
  return result;
}

StampConfig configured(std::vector<const char*> arguments) {
  // The vector is this function's own copy; the program name takes the place of argv[0], ahead of
  // the options.
  arguments.insert(arguments.begin(), "zandrel");
  StampConfig config;
  StampOptionProblem problem;
  // EXPECT, not ASSERT: ASSERT returns without a value, which a function returning StampConfig
  // cannot do.
  EXPECT_TRUE(readStampOptions(static_cast<int>(arguments.size()),
                               arguments.data(), config, problem));
  return config;
}

struct JudgeCase {
  const char* name;
  std::vector<const char*> arguments;
  size_t length;
  uint8_t multiplier;
  const char* sender;
  uint16_t port;
  int ttl;
  bool reflect;
  // Compared only when reflect is false; rows that reflect carry tooShort as a filler.
  DropReason reason;
};

// Limits are tested from both sides: 14 and 9000 octets pass, 13 and 9001 do not. A ttl of -1
// means unknown and is judged as 255, so --max-ttl 254 drops it while the default lets it through.
const JudgeCase kJudgeCases[] = {
    {"plain", {}, 44, 1, "192.0.2.1", 40000, 64, true, DropReason::tooShort},
    {"shortest", {}, 14, 1, "192.0.2.1", 40000, 64, true, DropReason::tooShort},
    {"longest", {}, 9000, 1, "::1", 40000, 64, true, DropReason::tooShort},
    {"short", {}, 13, 1, "192.0.2.1", 40000, 64, false, DropReason::tooShort},
    {"long", {}, 9001, 1, "192.0.2.1", 40000, 64, false, DropReason::tooLong},
    {"zero multiplier",
     {},
     44,
     0,
     "192.0.2.1",
     40000,
     64,
     false,
     DropReason::zeroMultiplier},
    {"outside --allow",
     {"--allow", "198.51.100.0/24"},
     44,
     1,
     "192.0.2.1",
     40000,
     64,
     false,
     DropReason::address},
    {"inside --allow",
     {"--allow", "192.0.2.0/24"},
     44,
     1,
     "::ffff:192.0.2.1",
     40000,
     64,
     true,
     DropReason::tooShort},
    {"outside --allow-ports",
     {"--allow-ports", "1-39999"},
     44,
     1,
     "192.0.2.1",
     40000,
     64,
     false,
     DropReason::port},
    {"echo's port",
     {},
     44,
     1,
     "192.0.2.1",
     7,
     64,
     false,
     DropReason::servicePort},
    {"STAMP's port",
     {"--port", "9000"},
     44,
     1,
     "192.0.2.1",
     862,
     64,
     false,
     DropReason::servicePort},
    {"the reflector's own port",
     {"--port", "9000"},
     44,
     1,
     "192.0.2.1",
     9000,
     64,
     false,
     DropReason::servicePort},
    {"TTL at the limit",
     {"--max-ttl", "64"},
     44,
     1,
     "192.0.2.1",
     40000,
     64,
     true,
     DropReason::tooShort},
    {"TTL above the limit",
     {"--max-ttl", "63"},
     44,
     1,
     "192.0.2.1",
     40000,
     64,
     false,
     DropReason::ttl},
    {"unknown TTL counts as 255",
     {"--max-ttl", "254"},
     44,
     1,
     "192.0.2.1",
     40000,
     -1,
     false,
     DropReason::ttl},
    {"unknown TTL by default",
     {},
     44,
     1,
     "192.0.2.1",
     40000,
     -1,
     true,
     DropReason::tooShort},
};

TEST(StampReflector, EveryReasonToDrop) {
  // As long as the longest row, so no length in the table reaches past the buffer.
  std::vector<uint8_t> packet(9001, 0xab);
  for (const JudgeCase& c : kJudgeCases) {
    // Octet 13 ends the 14 that every packet needs: 4 of sequence, 8 of timestamp, 2 of Error
    // Estimate, the multiplier last. It is set for every row because the rows share the buffer.
    packet[13] = c.multiplier;
    const Verdict verdict =
        judgeTestPacket(configured(c.arguments), packet.data(), c.length,
                        address(c.sender), c.port, c.ttl);
    EXPECT_EQ(verdict.reflect, c.reflect) << c.name;
    if (!c.reflect) {
      EXPECT_EQ(verdict.reason, c.reason) << c.name;
    }
  }
}

TEST(StampReflector, SessionsCountApartAndRestartAtZero) {
  static SessionTable table;
  // A static table outlives one run of the test, so it is emptied for a repeated run in the same
  // process.
  table = SessionTable{};
  // No step expects 99, so a first call that left the number unwritten would fail.
  uint32_t sequence = 99;
  const IpAddress v4 = address("192.0.2.1");
  const IpAddress mapped = address("::ffff:192.0.2.1");
  const IpAddress v6 = address("2001:db8::1");
  // The mapped address continues the IPv4 session, while another port or address starts its own.
  // From 100 to 160 is 60 s and the count goes on to 2; from 160 to 221 is 61 s and it starts
  // again at 0. The sender's own sequence falling from 9 to 0 restarts it too.
  const struct {
    const IpAddress* sender;
    uint16_t port;
    uint32_t senderSequence;
    int64_t now;
    uint32_t expected;
  } steps[] = {
      {&v4, 1000, 5, 100, 0}, {&mapped, 1000, 6, 100, 1},
      {&v6, 1000, 5, 100, 0}, {&v4, 1001, 5, 100, 0},
      {&v4, 1000, 7, 160, 2},  // idle exactly the idle time: kept
      {&v4, 1000, 8, 221, 0},  // idle longer: forgotten
      {&v4, 1000, 9, 221, 1}, {&v4, 1000, 0, 222, 0},  // restarted
      {&v4, 1000, 1, 100, 0},                          // the clock went back
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(takeSessionSequence(table, *step.sender, step.port,
                                    step.senderSequence, step.now, sequence));
    EXPECT_EQ(sequence, step.expected) << step.port << " " << step.now;
  }
}

TEST(StampReflector, AFullTableRefusesNewSendersUntilOneIsIdle) {
  static SessionTable table;
  table = SessionTable{};
  const IpAddress sender = address("192.0.2.1");
  uint32_t sequence;
  // Fills every slot from one address by varying the port. Port 1 is last seen at 0 and the others
  // at 10, so at kSessionIdleSeconds + 1 only port 1 has passed the idle time.
  for (uint16_t port = 1; port <= kSessionSlots; ++port)
    ASSERT_TRUE(takeSessionSequence(table, sender, port, 1, port == 1 ? 0 : 10,
                                    sequence));
  // Full with active sessions: a newcomer is refused, the members go on.
  EXPECT_FALSE(takeSessionSequence(table, sender, 60000, 1, 20, sequence));
  ASSERT_TRUE(takeSessionSequence(table, sender, 2, 2, 20, sequence));
  EXPECT_EQ(sequence, 1u);
  // Port 1's session, idle longest and beyond the idle time, gives way
  // to the newcomer; the rest are kept.
  ASSERT_TRUE(takeSessionSequence(table, sender, 60000, 1,
                                  kSessionIdleSeconds + 1, sequence));
  EXPECT_EQ(sequence, 0u);
  // The one idle slot is taken by now, and the remaining sessions were seen at 10 or later, so a
  // second newcomer at the same moment is refused.
  EXPECT_FALSE(takeSessionSequence(table, sender, 60001, 1,
                                   kSessionIdleSeconds + 1, sequence));
  // Port 3 continuing at 1 shows that neither newcomer disturbed its session.
  ASSERT_TRUE(takeSessionSequence(table, sender, 3, 2, kSessionIdleSeconds + 1,
                                  sequence));
  EXPECT_EQ(sequence, 1u);
}

TEST(StampReflector, ClockErrorEstimate) {
  // Errors go in as microseconds. In the word, 0x8000 means synchronised and 0x4000 PTP; the next
  // six bits are the scale and the low octet the multiplier, for multiplier x 2^(scale-32) s. So
  // 0x8587 has scale 5 and multiplier 135, 1 us rounded up. No error still gives multiplier 1,
  // since 0 is a reason to drop.
  const struct {
    int status;
    int64_t estimated, maximum;
    bool ptp;
    uint16_t word;
  } cases[] = {
      {TIME_OK, 0, 16000000, false, 0x8001},     // synchronised, no error
      {TIME_OK, 1, 500, false, 0x8587},          // 1 us: 135 x 2^(5-32) s
      {TIME_INS, 1, 500, true, 0xc587},          // a leap second pending
      {TIME_ERROR, 1, 1, false, 0x0587},         // unsynchronised: its maximum
      {TIME_ERROR, 0, 16000000, false, 0x1d80},  // 16 s: 128 x 2^(29-32) s
      {-1, 0, 0, false, 0x1d80},                 // no answer: 16 s
      {TIME_OK, -5, 0, false, 0x9d80},           // a negative estimate
  };
  for (const auto& c : cases)
    EXPECT_EQ(clockErrorEstimate(c.status, c.estimated, c.maximum, c.ptp),
              c.word)
        << c.status << " " << c.estimated;
}

TEST(StampReflector, CountersLine) {
  ReflectorCounts counts;
  // The largest 32-bit value, which a signed conversion would print as -1.
  counts.received = 4294967295u;
  counts.reflected = 12;
  counts.sendFailures = 1;
  // Each reason gets its own count, 1 to 8, so swapped labels would show; they add up to the 36 in
  // the line.
  for (size_t i = 0; i < kDropReasonCount; ++i)
    counts.dropped[i] = static_cast<uint32_t>(i + 1);
  char line[320];
  const size_t length =
      formatReflectorCounts("zandrel", counts, line, sizeof line);
  const char expected[] =
      "zandrel: received 4294967295, reflected 12, send failures 1, dropped "
      "36: too short 1, too long 2, zero multiplier 3, address 4, port 5, "
      "service port 6, ttl 7, sessions full 8\n";
  EXPECT_STREQ(line, expected);
  // The length leaves out the terminating NUL, which sizeof counts.
  EXPECT_EQ(length, sizeof expected - 1);
  // Ten octets hold nine characters and the NUL. The cut line is still terminated, and the result
  // is the 9 written, not the full length as snprintf would give.
  char small[10];
  EXPECT_EQ(formatReflectorCounts("zandrel", counts, small, sizeof small), 9u);
  EXPECT_STREQ(small, "zandrel: ");
}

}  // namespace
