// One datagram at a time, each held for one second from its arrival.
#include "echo_loop.h"

#include <sys/prctl.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "datagram_io.h"
#include "echo_plus.h"
#include "hold.h"
#include "stats/echo_stats.h"
#include "stats/report_file.h"

namespace {

// Static storage, so obtaining it cannot fail and the loop allocates nothing.
std::uint8_t DatagramBuffer[kDatagramSize];

// echo, daytime, chargen and time: each answers whatever reaches it.
const std::uint16_t kServicePorts[] = {7, 13, 19, 37};

}  // namespace

bool isSenderAnswered(const IpAddress& sourceFilter,
                      const IpAddress& senderAddress,
                      std::uint16_t senderPort) {
  for (std::uint16_t port : kServicePorts)
    if (senderPort == port) return false;
  return isAnyAddress(sourceFilter) || isSameHost(senderAddress, sourceFilter);
}

void runEchoLoop(int echoSocket, const ResponderConfig& config,
                 const char* invocationName) {
  EchoStats stats;
  ReportFile report;
  const bool plusMode = isPlusMode(config);
  const StampUnit unit =
      config.plusMicros ? StampUnit::microseconds : StampUnit::seconds;
  // The hold is the reply time a test generator reads: let the kernel wake
  // us as close to its end as it can, not up to 50 us late to batch wakeups.
  // One wakeup per datagram costs nothing worth saving.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  ReceivedDatagram datagram;
  for (;;) {
    std::memset(DatagramBuffer, 0, sizeof DatagramBuffer);
    if (!receiveDatagram(echoSocket, DatagramBuffer, sizeof DatagramBuffer,
                         datagram)) {
      std::printf("%s: cannot receive data \n", invocationName);
      continue;
    }
    const timespec deadline =
        holdDeadline(datagram.arrival, readTakeInClocks());
    recordArrival(stats, datagram.length, datagram.arrival);
    const bool answer =
        isSenderAnswered(config.sourceFilter, addressOf(datagram.sender),
                         portOf(datagram.sender));
    if (plusMode) stampReceiveTime(DatagramBuffer, datagram.arrival, unit);
    holdUntil(deadline);
    if (plusMode) stampReplyFields(DatagramBuffer, unit);
    if (answer) {
      const ssize_t sent =
          sendReply(echoSocket, DatagramBuffer,
                    static_cast<std::size_t>(datagram.length), datagram);
      if (sent < 0) ++TestRespReplyFailureCount;
      recordReply(stats, sent);
    }
    if (!writeReport(report, stats)) return;
  }
}
