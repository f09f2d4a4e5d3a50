// SPDX-License-Identifier: ISC
// Counting received and answered datagrams with their UDP headers.
#include "stats/echo_stats.h"

#include <gtest/gtest.h>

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

// A send that failed delivered nothing, so it is not a reply, only a failed
// one.
TEST(EchoStats, FailedSendIsNotCounted) {
  EchoStats stats;
  recordReply(stats, -1);
  recordReply(stats, 100);
  recordReply(stats, -1);
  EXPECT_EQ(stats.packetsReplied, 1u);
  EXPECT_EQ(stats.bytesReplied, 108u);
  EXPECT_EQ(stats.repliesFailed, 2u);
}

TEST(EchoStats, CountersWrapModulo32Bits) {
  EchoStats stats;
  stats.packetsReceived = 0xffffffffu;
  stats.bytesReceived = 0xfffffff0u;
  countReceived(stats, 1000);
  EXPECT_EQ(stats.packetsReceived, 0u);
  EXPECT_EQ(stats.bytesReceived, 1008u - 16u);
}

// The arrival times are the datagrams' own: the first is kept, the latest
// follows every datagram.
TEST(EchoStats, ArrivalTimesAreTheGivenOnes) {
  EchoStats stats;
  recordArrival(stats, 10, timespec{1797768005, 42000});
  ASSERT_TRUE(stats.firstSeen);
  EXPECT_STREQ(stats.firstArrival, "2026-12-20T12:00:05.000042");
  EXPECT_STREQ(stats.lastArrival, "2026-12-20T12:00:05.000042");
  recordArrival(stats, 10, timespec{1797768009, 123456999});
  EXPECT_STREQ(stats.firstArrival, "2026-12-20T12:00:05.000042");
  EXPECT_STREQ(stats.lastArrival, "2026-12-20T12:00:09.123456");
  EXPECT_EQ(stats.packetsReceived, 2u);
  EXPECT_EQ(stats.bytesReceived, 36u);
}

}  // namespace
