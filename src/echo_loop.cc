// SPDX-License-Identifier: ISC
// One datagram at a time, each held for one second from its arrival.
#include "echo_loop.h"

#include <errno.h>
#include <string.h>
#include <time.h>

#include "datagram_io.h"
#include "echo_plus.h"
#include "hold.h"
#include "message_text.h"
#include "stats/echo_stats.h"
#include "stats/report_file.h"

namespace {

// Static storage, so obtaining it cannot fail and the loop allocates nothing.
uint8_t DatagramBuffer[kDatagramSize];
EchoStats stats;

// echo, daytime, chargen and time: each answers whatever reaches it.
const uint16_t kServicePorts[] = {7, 13, 19, 37};

}  // namespace

bool isSenderAnswered(const IpAddress& sourceFilter,
                      const IpAddress& senderAddress, uint16_t senderPort) {
  // Tested before the filter, so a sender on port 7 is refused even when its address matches the
  // filter exactly.
  for (uint16_t port : kServicePorts)
    if (senderPort == port) return false;
  return isAnyAddress(sourceFilter) || isSameHost(senderAddress, sourceFilter);
}

void runEchoLoop(int echoSocket, const ResponderConfig& config,
                 const char* invocationName) {
  ReportFile report;
  const bool plusMode = isPlusMode(config);
  const StampUnit unit =
      config.plusMicros ? StampUnit::microseconds : StampUnit::seconds;
  ReceivedDatagram datagram;
  for (;;) {
    // Clears what the previous datagram left behind a shorter one.
    memset(DatagramBuffer, 0, sizeof DatagramBuffer);
    if (!receiveDatagram(echoSocket, DatagramBuffer, sizeof DatagramBuffer,
                         datagram)) {
      printMessage(invocationName, ": cannot receive data \n");
      // A failed receive skips the rest of the pass: no hold, no report, no sequence number used.
      continue;
    }
    // Planned before the counting and stamping, so their time falls within the hold. Taken in 4 ms
    // after arrival, a datagram waits 996 ms more; after 300 ms, a full second.
    const HoldPlan hold = planHold(
        datagram.arrival, datagram.arrivalInMicroseconds, readTakeInClocks());
    recordArrival(stats, datagram.length, datagram.arrival);
    // Gates only the send: a refused sender's datagram is still counted, held and, in plus mode,
    // numbered.
    const bool answer =
        isSenderAnswered(config.sourceFilter, addressOf(datagram.sender),
                         portOf(datagram.sender));
    if (plusMode) stampReceiveTime(DatagramBuffer, datagram.arrival, unit);
    carryOutHold(hold);
    if (plusMode) stampReplyFields(DatagramBuffer, unit, stats.repliesFailed);
    if (answer) {
      // The received length cuts the stamps too: a 10-byte datagram returns the sequence number
      // and two bytes of receive time.
      const ssize_t sent =
          sendReply(echoSocket, DatagramBuffer,
                    static_cast<size_t>(datagram.length), datagram);
      recordReply(stats, sent);
    }
    if (!writeReport(report, stats)) return;
  }
}
