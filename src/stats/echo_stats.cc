// Counting of received and answered datagrams.
#include "echo_stats.h"

#include <cstring>

void countReceived(EchoStats& stats, std::int32_t length) {
  ++stats.packetsReceived;
  stats.bytesReceived += static_cast<std::uint32_t>(length) + kUdpHeaderSize;
}

void recordArrival(EchoStats& stats, std::int32_t length,
                   const timespec& arrival) {
  formatWallTime(stats.lastArrival, arrival);
  if (!stats.firstSeen) {
    stats.firstSeen = true;
    std::memcpy(stats.firstArrival, stats.lastArrival, kTimeTextSize);
  }
  countReceived(stats, length);
}

void recordReply(EchoStats& stats, std::int64_t sent) {
  if (sent < 0) return;
  ++stats.packetsReplied;
  stats.bytesReplied += static_cast<std::uint32_t>(sent) + kUdpHeaderSize;
}
