// SPDX-License-Identifier: ISC
// Test packets: every octet of both layouts, the timestamps at their epochs
// and rollovers, the Error Estimate word and the scale chosen for an error.
#include "stamp_packet.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes patterned(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(0x40 + i);
  return bytes;
}

// Moments at the edges of both formats, in Unix time.
struct TimeEdge {
  const char* name;
  std::int64_t seconds;
  std::uint32_t nanoseconds;
  std::uint64_t ntp;
  std::uint64_t ptp;
};

const TimeEdge kTimeEdges[] = {
    {"ntp epoch 1900", -2208988800LL, 0, 0x0000000000000000u,
     0x7c55818000000000u},
    {"unix epoch 1970", 0, 0, 0x83aa7e8000000000u, 0x0000000000000000u},
    {"half a second", 0, 500000000, 0x83aa7e8080000000u, 0x000000001dcd6500u},
    {"one nanosecond", 1, 1, 0x83aa7e8100000004u, 0x0000000100000001u},
    {"last nanosecond", 1, 999999999, 0x83aa7e81fffffffbu, 0x000000013b9ac9ffu},
    {"last second of ntp era 0", 2085978495, 0, 0xffffffff00000000u,
     0x7c55817f00000000u},
    {"first second of ntp era 1", 2085978496, 0, 0x0000000000000000u,
     0x7c55818000000000u},
    {"signed 32-bit rollover 2038", 2147483648LL, 0, 0x03aa7e8000000000u,
     0x8000000000000000u},
    {"unsigned 32-bit rollover 2106", 4294967296LL, 0, 0x83aa7e8000000000u,
     0x0000000000000000u},
    {"2026", 1797768005, 123456789, 0xeed241c51f9add37u, 0x6b27c345075bcd15u},
};

TEST(StampTime, BothFormatsAtEveryEdgeAndBack) {
  for (const TimeEdge& edge : kTimeEdges) {
    SCOPED_TRACE(edge.name);
    UnixTime moment;
    moment.seconds = edge.seconds;
    moment.nanoseconds = edge.nanoseconds;
    EXPECT_EQ(unixToNtp(moment), edge.ntp);
    EXPECT_EQ(unixToPtp(moment), edge.ptp);
    EXPECT_EQ(unixToWire(moment, false), edge.ntp);
    EXPECT_EQ(unixToWire(moment, true), edge.ptp);
    // Read back near the moment itself and a decade either side.
    for (std::int64_t near :
         {edge.seconds, edge.seconds - 315569520, edge.seconds + 315569520}) {
      const UnixTime ntp = wireToUnix(edge.ntp, false, near);
      EXPECT_EQ(ntp.seconds, edge.seconds) << near;
      EXPECT_EQ(ntp.nanoseconds, edge.nanoseconds) << near;
      const UnixTime ptp = wireToUnix(edge.ptp, true, near);
      EXPECT_EQ(ptp.seconds, edge.seconds) << near;
      EXPECT_EQ(ptp.nanoseconds, edge.nanoseconds) << near;
    }
  }
}

TEST(StampTime, EraIsTheOneNearestTheReference) {
  struct Case {
    std::uint64_t ntp;
    std::int64_t near;
    std::int64_t seconds;
  };
  const Case cases[] = {
      // Second 0 of the NTP scale is 2036 from 1970 (1900 is further).
      {0, 0, 2085978496},
      {0, -2208988800LL, -2208988800LL},
      {0xffffffff00000000u, 2085978496, 2085978495},
      {0x0000000100000000u, 2085978400, 2085978497},
      // From 2100, the start of era 1's second 2^31 lies behind.
      {0x8000000000000000u, 4102444800LL, 2085978496LL + 2147483648LL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ntpToUnix(c.ntp, c.near).seconds, c.seconds) << c.ntp;
}

TEST(StampTime, FractionsRoundToTheNearestNanosecondWithCarry) {
  // 2^32 - 1 units is 999,999,999.77 ns: the next second.
  const UnixTime carried = ntpToUnix(0x83aa7e80ffffffffu, 0);
  EXPECT_EQ(carried.seconds, 1);
  EXPECT_EQ(carried.nanoseconds, 0u);
  EXPECT_EQ(ntpToUnix(0x83aa7e8000000001u, 0).nanoseconds, 0u);
  EXPECT_EQ(ntpToUnix(0x83aa7e8000000003u, 0).nanoseconds, 1u);
  // A nanoseconds field past a second, as a faulty peer may send.
  const UnixTime ptp = ptpToUnix(0x000000053b9aca05u, 0);
  EXPECT_EQ(ptp.seconds, 6);
  EXPECT_EQ(ptp.nanoseconds, 5u);
  // Every nanosecond count of a sample comes back exactly.
  for (std::uint32_t ns = 0; ns < 1000000000u; ns += 999983u) {
    UnixTime moment;
    moment.seconds = 1797768005;
    moment.nanoseconds = ns;
    EXPECT_EQ(ntpToUnix(unixToNtp(moment), moment.seconds).nanoseconds, ns);
  }
}

TEST(StampTime, FractionIsTheExactFloor) {
  // The multiples of 5^9 nanoseconds are whole units, where an estimate
  // from below must be corrected; the other step samples the rest.
  for (const std::uint32_t step : {1953125u, 999983u, 7u}) {
    const std::uint32_t end = step == 7u ? 2000u : 1000000000u;
    for (std::uint64_t ns = 0; ns < end; ns += step) {
      UnixTime moment;
      moment.seconds = 0;
      moment.nanoseconds = static_cast<std::uint32_t>(ns);
      EXPECT_EQ(unixToNtp(moment) & 0xffffffffu, (ns << 32) / 1000000000u)
          << ns;
    }
  }
  UnixTime last;
  last.seconds = 0;
  last.nanoseconds = 999999999u;
  EXPECT_EQ(unixToNtp(last) & 0xffffffffu, 0xfffffffbu);
}

TEST(ErrorEstimate, WordFieldsBothWays) {
  struct Case {
    std::uint16_t word;
    bool synchronized, ptp;
    std::uint8_t scale, multiplier;
  };
  const Case cases[] = {
      {0x0001, false, false, 0, 1},  {0x3fff, false, false, 63, 255},
      {0x8001, true, false, 0, 1},   {0x4001, false, true, 0, 1},
      {0xc587, true, true, 5, 0x87}, {0x0100, false, false, 1, 0},
  };
  for (const Case& c : cases) {
    const ErrorEstimate decoded = decodeErrorEstimate(c.word);
    EXPECT_EQ(decoded.synchronized, c.synchronized) << c.word;
    EXPECT_EQ(decoded.ptp, c.ptp) << c.word;
    EXPECT_EQ(decoded.scale, c.scale) << c.word;
    EXPECT_EQ(decoded.multiplier, c.multiplier) << c.word;
    EXPECT_EQ(encodeErrorEstimate(decoded), c.word);
  }
  ErrorEstimate wide;
  wide.scale = 0xff;  // only 6 bits go out
  wide.multiplier = 1;
  EXPECT_EQ(encodeErrorEstimate(wide), 0x3f01);
}

TEST(ErrorEstimate, SmallestScaleThatCoversTheError) {
  struct Case {
    std::uint64_t nanoseconds;
    std::uint8_t scale, multiplier;
  };
  const Case cases[] = {
      {0, 0, 1},              // never a multiplier of 0
      {1, 0, 5},              // 4.29 units
      {59, 0, 254},           // 253.4 units
      {60, 1, 129},           // 257.7 units
      {238, 3, 128},          // 1022.2 units, rounded up to 1023
      {1000, 5, 135},         // 4295 units
      {1000000000, 25, 128},  // 2^32 units
      {UINT64_MAX, 63, 255},  // beyond what the word holds
  };
  for (const Case& c : cases) {
    const ErrorEstimate estimate = estimateCovering(c.nanoseconds, true, false);
    EXPECT_EQ(estimate.scale, c.scale) << c.nanoseconds;
    EXPECT_EQ(estimate.multiplier, c.multiplier) << c.nanoseconds;
    EXPECT_TRUE(estimate.synchronized);
    EXPECT_FALSE(estimate.ptp);
  }
  // Covered, and the next smaller scale would not have been enough.
  for (std::uint64_t ns = 1; ns < 100000000000ull; ns = ns * 3 + 7) {
    const ErrorEstimate estimate = estimateCovering(ns, false, true);
    EXPECT_GE(estimateNanoseconds(estimate), ns);
    EXPECT_GE(estimate.multiplier, 1);
    if (estimate.scale > 0) {
      ErrorEstimate finer = estimate;
      --finer.scale;
      finer.multiplier = 255;
      EXPECT_LT(estimateNanoseconds(finer), ns + 1) << ns;
    }
  }
  // Microseconds, as the kernel gives them, make the same estimate.
  for (std::uint64_t us :
       {0ull, 1ull, 59ull, 1000ull, 16000000ull, 123456789ull, 1ull << 36}) {
    const ErrorEstimate fromNanoseconds =
        estimateCovering(us * 1000, true, true);
    const ErrorEstimate fromMicroseconds =
        estimateCoveringMicroseconds(us, true, true);
    EXPECT_EQ(fromMicroseconds.scale, fromNanoseconds.scale) << us;
    EXPECT_EQ(fromMicroseconds.multiplier, fromNanoseconds.multiplier) << us;
    EXPECT_TRUE(fromMicroseconds.synchronized && fromMicroseconds.ptp);
  }
  EXPECT_EQ(estimateCoveringMicroseconds(UINT64_MAX, false, false).multiplier,
            255);
  ErrorEstimate largest;
  largest.scale = 63;
  largest.multiplier = 255;
  EXPECT_EQ(estimateNanoseconds(largest), UINT64_MAX);
}

TEST(SenderPacket, EveryFieldAndZerosUpToTheBase) {
  for (std::size_t length : {14u, 30u, 44u, 60u}) {
    SCOPED_TRACE(length);
    Bytes bytes = patterned(64);
    const Bytes original = bytes;
    SenderPacket fields;
    fields.sequence = 0x01020304u;
    fields.timestamp = 0x1112131415161718u;
    fields.errorEstimate = 0x8a0b;
    writeSenderPacket(fields, bytes.data(), length);
    const std::uint8_t head[14] = {1,    2,    3,    4,    0x11, 0x12, 0x13,
                                   0x14, 0x15, 0x16, 0x17, 0x18, 0x8a, 0x0b};
    for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(bytes[i], head[i]) << i;
    const std::size_t zeroEnd = length < 44 ? length : 44;
    for (std::size_t i = 14; i < 64; ++i)
      EXPECT_EQ(bytes[i], i < zeroEnd ? 0 : original[i]) << i;
    SenderPacket read;
    ASSERT_TRUE(readSenderPacket(bytes.data(), length, read));
    EXPECT_EQ(read.sequence, fields.sequence);
    EXPECT_EQ(read.timestamp, fields.timestamp);
    EXPECT_EQ(read.errorEstimate, fields.errorEstimate);
  }
  SenderPacket read;
  EXPECT_FALSE(readSenderPacket(patterned(13).data(), 13, read));
}

// The reply's octets for a received packet of the given length, with
// ReflectorPacket's fields as in reflected().
void expectReflectedOctets(const Bytes& reply, const Bytes& received,
                           std::size_t replyLength) {
  const std::uint8_t base[44] = {
      0xa1, 0xa2, 0xa3, 0xa4,                          // reflector sequence
      0,    0,    0,    0,    0,    0,    0,    0,     // T3, written later
      0x80, 0x01,                                      // reflector estimate
      0,    0,                                         // zero
      0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8,  // T2
      0x40, 0x41, 0x42, 0x43,                          // sender's sequence
      0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x4b,  // T1
      0x4c, 0x4d,                                      // sender's estimate
      0,    0,                                         // zero
      0x3f,                                            // Ses-Sender TTL
      0,    0,    0};                                  // zero
  for (std::size_t i = 0; i < 44; ++i) EXPECT_EQ(reply[i], base[i]) << i;
  for (std::size_t i = 44; i < replyLength; ++i)
    EXPECT_EQ(reply[i], received[i]) << i;
}

TEST(ReflectorPacket, ReflectedInPlaceOctetByOctet) {
  for (std::size_t length : {14u, 40u, 41u, 44u, 45u, 1472u}) {
    SCOPED_TRACE(length);
    Bytes bytes = patterned(length < 44 ? 44 : length);
    const Bytes received = bytes;
    const std::size_t replyLength = reflectInPlace(
        bytes.data(), length, 0xa1a2a3a4u, 0x8001, 0xb1b2b3b4b5b6b7b8u, 0x3f);
    EXPECT_EQ(replyLength, length < 44 ? 44 : length);
    expectReflectedOctets(bytes, received, replyLength);
    writeTransmitTimestamp(bytes.data(), 0xc1c2c3c4c5c6c7c8u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(bytes[4 + i], 0xc1 + i) << i;

    ReflectorPacket read;
    ASSERT_EQ(readReflectorPacket(bytes.data(), replyLength, read),
              ReflectorReplyShape::complete);
    EXPECT_EQ(read.sequence, 0xa1a2a3a4u);
    EXPECT_EQ(read.transmitTimestamp, 0xc1c2c3c4c5c6c7c8u);
    EXPECT_EQ(read.errorEstimate, 0x8001);
    EXPECT_EQ(read.receiveTimestamp, 0xb1b2b3b4b5b6b7b8u);
    EXPECT_EQ(read.senderSequence, 0x40414243u);
    EXPECT_EQ(read.senderTimestamp, 0x4445464748494a4bu);
    EXPECT_EQ(read.senderErrorEstimate, 0x4c4d);
    EXPECT_EQ(read.senderTtl, 0x3f);
  }
}

TEST(ReflectorPacket, TooShortToAnswerLeavesTheBufferAlone) {
  Bytes bytes = patterned(44);
  const Bytes original = bytes;
  EXPECT_EQ(reflectInPlace(bytes.data(), 13, 1, 1, 1, 1), 0u);
  EXPECT_EQ(bytes, original);
  EXPECT_EQ(reflectedLength(0), 0u);
  EXPECT_EQ(reflectedLength(13), 0u);
  EXPECT_EQ(reflectedLength(14), 44u);
  EXPECT_EQ(reflectedLength(44), 44u);
  EXPECT_EQ(reflectedLength(65507), 65507u);
}

TEST(ReflectorPacket, WriterFillsTheBaseAndReaderSaysWhatALengthHolds) {
  Bytes bytes = patterned(48);
  ReflectorPacket fields;
  fields.sequence = 7;
  fields.transmitTimestamp = 0x0102030405060708u;
  fields.errorEstimate = 0x0001;
  fields.receiveTimestamp = 0x1112131415161718u;
  fields.senderSequence = 9;
  fields.senderTimestamp = 0x2122232425262728u;
  fields.senderErrorEstimate = 0x3fff;
  fields.senderTtl = 255;
  writeReflectorPacket(fields, bytes.data());
  for (std::size_t i : {14u, 15u, 38u, 39u, 41u, 42u, 43u})
    EXPECT_EQ(bytes[i], 0) << i;
  for (std::size_t i = 44; i < 48; ++i) EXPECT_EQ(bytes[i], 0x40 + i) << i;

  const struct {
    std::size_t length;
    ReflectorReplyShape shape;
    std::uint8_t ttl;
  } cases[] = {
      {0, ReflectorReplyShape::tooShort, 0},
      {37, ReflectorReplyShape::tooShort, 0},
      {38, ReflectorReplyShape::noTtl, 0},
      {40, ReflectorReplyShape::noTtl, 0},
      {41, ReflectorReplyShape::complete, 255},
      {48, ReflectorReplyShape::complete, 255},
  };
  for (const auto& c : cases) {
    ReflectorPacket read;
    read.senderTtl = 1;
    EXPECT_EQ(readReflectorPacket(bytes.data(), c.length, read), c.shape)
        << c.length;
    if (c.shape == ReflectorReplyShape::tooShort) continue;
    EXPECT_EQ(read.senderTtl, c.ttl) << c.length;
    EXPECT_EQ(read.sequence, 7u);
    EXPECT_EQ(read.transmitTimestamp, fields.transmitTimestamp);
    EXPECT_EQ(read.errorEstimate, 0x0001);
    EXPECT_EQ(read.receiveTimestamp, fields.receiveTimestamp);
    EXPECT_EQ(read.senderSequence, 9u);
    EXPECT_EQ(read.senderTimestamp, fields.senderTimestamp);
    EXPECT_EQ(read.senderErrorEstimate, 0x3fff);
  }
}

}  // namespace
