// Counting of received and answered datagrams.
#include "echo_stats.h"

void countReceived(EchoStats& stats, std::int32_t length) {
  ++stats.packetsReceived;
  stats.bytesReceived += static_cast<std::uint32_t>(length) + kUdpHeaderSize;
}

void recordArrival(EchoStats& stats, std::int32_t length) {
  // Two readings on the first datagram, so the first two lines of the report
  // may differ by the microseconds between them.
  if (!stats.firstSeen) {
    stats.firstSeen = true;
    getCurTimeStamp(stats.firstArrival);
  }
  getCurTimeStamp(stats.lastArrival);
  countReceived(stats, length);
}

void recordReply(EchoStats& stats, std::int64_t sent) {
  if (sent < 0) return;
  ++stats.packetsReplied;
  stats.bytesReplied += static_cast<std::uint32_t>(sent) + kUdpHeaderSize;
}
