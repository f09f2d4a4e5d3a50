// SPDX-License-Identifier: ISC
// Plus-mode stamps: byte layout, network byte order, untouched neighbours,
// both units.
#include "echo_plus.h"

#include "stats/echo_stats.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using Datagram = std::array<std::uint8_t, 1024>;

// Gives each byte a value different from its neighbours', so a stray or shifted write shows up.
// The values repeat every 256 bytes.
Datagram patterned() {
  Datagram bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(0xa0 + i);
  return bytes;
}

// Bytes 4 up to but not including end may have changed; the rest must equal the original. What was
// written inside that range is left to the caller to check.
void expectUntouchedOutside(const Datagram& bytes, const Datagram& original,
                            std::size_t end) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i < 4 || i >= end) {
      // Stops at the first difference, so one bad stamp does not report a thousand bytes.
      // ASSERT_EQ returns from this helper only, and the calling test goes on.
      ASSERT_EQ(bytes[i], original[i]) << i;
    }
  }
}

// The receive time goes in when the datagram arrives, the other fields with the reply. Bytes 4 to
// 7 hold the sequence number, 8 to 11 the receive time and 12 to 15 the reply time.
TEST(EchoPlus, SecondsFieldsBigEndianAndNothingElse) {
  Datagram bytes = patterned();
  const Datagram original = bytes;
  // Only the low 32 bits of the seconds go out.
  stampReceiveTime(bytes.data(), timespec{0x0102030405060708LL, 999999999},
                   StampUnit::seconds);
  // The failure count 9 is passed but must not be written in seconds mode, which is why the
  // untouched range begins at 16.
  stampReplyValues(bytes.data(), timespec{0x11223344, 5}, 0xa1b2c3d4u, 9,
                   StampUnit::seconds);
  const std::uint8_t fields[12] = {0xa1, 0xb2, 0xc3, 0xd4, 0x05, 0x06,
                                   0x07, 0x08, 0x11, 0x22, 0x33, 0x44};
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(bytes[4 + i], fields[i]) << i;
  expectUntouchedOutside(bytes, original, 16);
}

TEST(EchoPlus, MicrosecondFieldsAndFailureCount) {
  Datagram bytes = patterned();
  const Datagram original = bytes;
  // Nanoseconds are cut, not rounded: 123456789 becomes 123456 us and 123457999 becomes 123457 us.
  stampReceiveTime(bytes.data(), timespec{1797768005, 123456789},
                   StampUnit::microseconds);
  stampReplyValues(bytes.data(), timespec{1797768006, 123457999}, 7,
                   0x01020304u, StampUnit::microseconds);
  // 1797768005123456 and 1797768006123457 us, low 32 bits.
  const std::uint32_t received = 0x7b557d80u, replied = 0x7b64bfc1u;
  // Same order as in seconds mode, followed by the failure count in bytes 16 to 19, so the stamp
  // ends at 20.
  const std::uint8_t fields[16] = {0,
                                   0,
                                   0,
                                   7,
                                   static_cast<std::uint8_t>(received >> 24),
                                   static_cast<std::uint8_t>(received >> 16),
                                   static_cast<std::uint8_t>(received >> 8),
                                   static_cast<std::uint8_t>(received),
                                   static_cast<std::uint8_t>(replied >> 24),
                                   static_cast<std::uint8_t>(replied >> 16),
                                   static_cast<std::uint8_t>(replied >> 8),
                                   static_cast<std::uint8_t>(replied),
                                   1,
                                   2,
                                   3,
                                   4};
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(bytes[4 + i], fields[i]) << i;
  expectUntouchedOutside(bytes, original, 20);
  // One second and one microsecond apart, taken from the two fields alone.
  EXPECT_EQ(replied - received, 1000001u);
}

struct FieldCase {
  timespec moment;
  StampUnit unit;
  std::uint32_t field;
};

// At 2147483648 s the microseconds are a multiple of 2^32, so only the fraction is left: 123456,
// or 0x0001e240. One second before 1970 is -1000000 us, which modulo 2^32 is 4293967296, or
// 0xfff0bdc0.
const FieldCase kFieldCases[] = {
    {{0, 0}, StampUnit::seconds, 0},
    {{1797768005, 999999999}, StampUnit::seconds, 1797768005u},
    {{4294967296LL + 5, 0}, StampUnit::seconds, 5},
    // Past the signed 32-bit second (2038-01-19T03:14:07Z), in 2039, and
    // either side of the last unsigned one (2106-02-07T06:28:15Z).
    {{2147483647, 0}, StampUnit::seconds, 0x7fffffffu},
    {{2147483648, 0}, StampUnit::seconds, 0x80000000u},
    {{2190499200, 0}, StampUnit::seconds, 0x82905d80u},
    {{4294967295, 999999999}, StampUnit::seconds, 0xffffffffu},
    {{4294967296, 0}, StampUnit::seconds, 0},
    {{2147483648, 123456789}, StampUnit::microseconds, 0x0001e240u},
    {{2190499200, 999999999}, StampUnit::microseconds, 0x56c1a23fu},
    {{4294967295, 999999000}, StampUnit::microseconds, 0xffffffffu},
    {{4294967296, 123456000}, StampUnit::microseconds, 0x0001e240u},
    {{0, 999999999}, StampUnit::microseconds, 999999},
    {{4294, 967295000}, StampUnit::microseconds, 0xffffffffu},
    {{4294, 967296000}, StampUnit::microseconds, 0},  // wraps at 2^32 us
    {{1797768005, 123456789}, StampUnit::microseconds, 0x7b557d80u},
    {{-1, 0}, StampUnit::microseconds, 0xfff0bdc0u},  // before 1970
};

class FieldTable : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldTable, LowBitsOfTheUnit) {
  EXPECT_EQ(timeField(GetParam().moment, GetParam().unit), GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(EchoPlus, FieldTable,
                         ::testing::ValuesIn(kFieldCases));

// A hold across 2038 or across the last unsigned second still reads as one
// second, or one million microseconds, to a reader that subtracts modulo
// 2^32.
TEST(EchoPlus, HoldAcrossTheWrapsIsOneSecond) {
  const std::int64_t wraps[] = {2147483648LL, 4294967296LL};
  for (const std::int64_t wrap : wraps) {
    // Both moments have the same half second, so they are exactly one second apart. At the second
    // wrap the seconds fields are 4294967295 and 0, and 0 - 4294967295 is 1 in unsigned
    // arithmetic.
    const timespec received{static_cast<std::time_t>(wrap - 1), 500000000};
    const timespec replied{static_cast<std::time_t>(wrap), 500000000};
    EXPECT_EQ(timeField(replied, StampUnit::seconds) -
                  timeField(received, StampUnit::seconds),
              1u)
        << wrap;
    EXPECT_EQ(timeField(replied, StampUnit::microseconds) -
                  timeField(received, StampUnit::microseconds),
              1000000u)
        << wrap;
  }
}

TEST(EchoPlus, StoresUnaligned) {
  std::uint8_t bytes[8] = {};
  // Offset 1 leaves a zero byte before the value and three after it, so a write that is too wide
  // or misplaced is seen.
  storeBigEndian32(bytes + 1, 0xdeadbeefu);
  const std::uint8_t expected[8] = {0, 0xde, 0xad, 0xbe, 0xef, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
}

// The sequence number goes out before it advances and wraps to 0.
TEST(EchoPlus, SequenceWraps) {
  Datagram bytes = patterned();
  // The sequence number is a global that every stampReplyFields call advances, so the test sets it
  // first and must not count on what earlier tests left.
  TestRespSN = 0xffffffffu;
  stampReplyFields(bytes.data(), StampUnit::seconds, 0);
  EXPECT_EQ(bytes[4], 0xff);
  EXPECT_EQ(bytes[7], 0xff);
  EXPECT_EQ(TestRespSN, 0u);
  stampReplyFields(bytes.data(), StampUnit::microseconds, 0);
  // The OR is 0 only if all four bytes are 0. The second stamp uses the other unit to show that
  // both share one sequence.
  EXPECT_EQ(bytes[4] | bytes[5] | bytes[6] | bytes[7], 0);
  EXPECT_EQ(TestRespSN, 1u);
}

std::uint32_t failureField(const Datagram& bytes) {
  // The casts come before the shifts because a plain byte promotes to int, where a top byte of
  // 0x80 or more would not fit after shifting by 24.
  return static_cast<std::uint32_t>(bytes[16]) << 24 |
         static_cast<std::uint32_t>(bytes[17]) << 16 |
         static_cast<std::uint32_t>(bytes[18]) << 8 | bytes[19];
}

// The failed sends the statistics counted show in the stamps of the
// replies after them, and only in microsecond mode.
TEST(EchoPlus, FailedRepliesAreCountedInLaterStamps) {
  Datagram bytes = patterned();
  EchoStats stats;
  // The count is handed in by the caller. The pattern had 0xb0b1b2b3 in this field, so reading 0
  // shows that it was written.
  stampReplyFields(bytes.data(), StampUnit::microseconds, stats.repliesFailed);
  EXPECT_EQ(failureField(bytes), 0u);
  // A result of -1 stands for a failed send and raises repliesFailed by one.
  recordReply(stats, -1);
  recordReply(stats, -1);
  stampReplyFields(bytes.data(), StampUnit::microseconds, stats.repliesFailed);
  EXPECT_EQ(failureField(bytes), 2u);
  // A fresh datagram is needed, as the first one already carries a failure count in bytes 16 to
  // 19.
  Datagram inSeconds = patterned();
  const Datagram original = inSeconds;
  stampReplyFields(inSeconds.data(), StampUnit::seconds, stats.repliesFailed);
  expectUntouchedOutside(inSeconds, original, 16);
}

}  // namespace
