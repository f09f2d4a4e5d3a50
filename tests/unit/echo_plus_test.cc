// Plus-mode stamps: byte layout, network byte order, untouched neighbours.
#include "echo_plus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using Datagram = std::array<std::uint8_t, 1024>;

Datagram patterned() {
  Datagram bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(0xa0 + i);
  return bytes;
}

TEST(EchoPlus, StampsFieldsBigEndianAndNothingElse) {
  Datagram bytes = patterned();
  const Datagram original = bytes;
  stampReceiveSeconds(bytes.data(), 0x0102030405060708LL);  // low 32 bits go
  stampReplyValues(bytes.data(), 0x11223344, 0xa1b2c3d4u);
  const std::uint8_t fields[12] = {0xa1, 0xb2, 0xc3, 0xd4, 0x05, 0x06,
                                   0x07, 0x08, 0x11, 0x22, 0x33, 0x44};
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(bytes[4 + i], fields[i]) << i;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i < 4 || i >= 16) {
      ASSERT_EQ(bytes[i], original[i]) << i;
    }
  }
}

TEST(EchoPlus, StoresUnaligned) {
  std::uint8_t bytes[8] = {};
  storeBigEndian32(bytes + 1, 0xdeadbeefu);
  const std::uint8_t expected[8] = {0, 0xde, 0xad, 0xbe, 0xef, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
}

// The sequence number goes out before it advances and wraps to 0.
TEST(EchoPlus, SequenceWraps) {
  Datagram bytes = patterned();
  TestRespSN = 0xffffffffu;
  stampReplyFields(bytes.data());
  EXPECT_EQ(bytes[4], 0xff);
  EXPECT_EQ(bytes[7], 0xff);
  EXPECT_EQ(TestRespSN, 0u);
  stampReplyFields(bytes.data());
  EXPECT_EQ(bytes[4] | bytes[5] | bytes[6] | bytes[7], 0);
  EXPECT_EQ(TestRespSN, 1u);
}

}  // namespace
