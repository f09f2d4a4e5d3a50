// SPDX-License-Identifier: ISC
// Counting of received and answered datagrams.
#include "echo_stats.h"

#include <string.h>

// Adds each datagram's length, or its reply's send result, to the totals in the caller's
// EchoStats; arrivals also leave their time as text.
void countReceived(EchoStats& stats, int32_t length) {
  ++stats.packetsReceived;
  stats.bytesReceived += static_cast<uint32_t>(length) + kUdpHeaderSize;
}

void recordArrival(EchoStats& stats, int32_t length, const timespec& arrival) {
  formatWallTime(stats.lastArrival, arrival);
  if (!stats.firstSeen) {
    stats.firstSeen = true;
    // Copies the text just formatted, so the first arrival equals the last until a second datagram
    // comes.
    memcpy(stats.firstArrival, stats.lastArrival, kTimeTextSize);
  }
  countReceived(stats, length);
}

void recordReply(EchoStats& stats, int64_t sent) {
  // Must precede the cast below: -1 would become 4294967295 and, with the header, wrap to 7 bytes.
  if (sent < 0) {
    ++stats.repliesFailed;
    return;
  }
  ++stats.packetsReplied;
  stats.bytesReplied += static_cast<uint32_t>(sent) + kUdpHeaderSize;
}
