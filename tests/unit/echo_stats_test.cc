// Counting received and answered datagrams with their UDP headers.
#include "stats/echo_stats.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EchoStats, CountsWithHeaders) {
  EchoStats stats;
  countReceived(stats, 100);
  recordReply(stats, 100);
  countReceived(stats, 0);
  recordReply(stats, 0);
  countReceived(stats, 1024);
  EXPECT_EQ(stats.packetsReceived, 3u);
  EXPECT_EQ(stats.bytesReceived, 108u + 8u + 1032u);
  EXPECT_EQ(stats.packetsReplied, 2u);
  EXPECT_EQ(stats.bytesReplied, 116u);
}

// A send that failed delivered nothing, so it is not a reply.
TEST(EchoStats, FailedSendIsNotCounted) {
  EchoStats stats;
  recordReply(stats, -1);
  EXPECT_EQ(stats.packetsReplied, 0u);
  EXPECT_EQ(stats.bytesReplied, 0u);
}

TEST(EchoStats, CountersWrapModulo32Bits) {
  EchoStats stats;
  stats.packetsReceived = 0xffffffffu;
  stats.bytesReceived = 0xfffffff0u;
  countReceived(stats, 1000);
  EXPECT_EQ(stats.packetsReceived, 0u);
  EXPECT_EQ(stats.bytesReceived, 1008u - 16u);
}

// The first arrival is stamped once; the latest with every datagram.
TEST(EchoStats, FirstArrivalIsKept) {
  EchoStats stats;
  recordArrival(stats, 10);
  ASSERT_TRUE(stats.firstSeen);
  EXPECT_EQ(std::string(stats.firstArrival).size(), 26u);
  EXPECT_LE(std::string(stats.firstArrival), std::string(stats.lastArrival));
  const std::string first = stats.firstArrival;
  stats.lastArrival[0] = '\0';
  recordArrival(stats, 10);
  EXPECT_EQ(std::string(stats.firstArrival), first);
  EXPECT_EQ(std::string(stats.lastArrival).size(), 26u);
  EXPECT_EQ(stats.packetsReceived, 2u);
}

}  // namespace
