// SPDX-License-Identifier: ISC
// One test packet at a time, in a static buffer: receive, judge, reflect in
// place, read T3, send. Nothing between the receive and the send waits on
// anything but the table of sessions.
#include "stamp_loop.h"

#include <signal.h>
#include <unistd.h>

#include "clock.h"
#include "clock_state.h"
#include "datagram_io.h"
#include "stamp_packet.h"
#include "stamp_reflector.h"

namespace {

// One octet more than the longest packet reflected, so that a longer one
// is seen as such rather than cut.
uint8_t PacketBuffer[kMaxTestPacketLength + 1];
SessionTable sessions;
ReflectorCounts counts;

// The name the counters' line begins with, set before the handlers are.
const char* countsName = "";

// The counters' line through one write: the formatting is the C library's
// nothing, so a handler may print it whatever the loop was doing, and a
// signal between the loop's test of a flag and its receive is never lost.
void printCounts() {
  char line[320];
  const size_t length =
      formatReflectorCounts(countsName, counts, line, sizeof line);
  if (write(STDOUT_FILENO, line, length) < 0) return;
}

void printCountsOnSignal(int) {
  printCounts();
}

void printCountsAndStop(int) {
  printCounts();
  _exit(0);
}

// Installed before the system-call filter. Each line is one write, so two
// handlers' lines never mix.
void installSignalHandlers() {
  struct sigaction action = {};
  action.sa_flags = SA_RESTART;
  action.sa_handler = printCountsAndStop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = printCountsOnSignal;
  sigaction(SIGUSR1, &action, nullptr);
}

uint64_t wireTime(const timespec& moment, const ClockState& clock, bool ptp) {
  UnixTime unix;
  unix.seconds = static_cast<int64_t>(moment.tv_sec);
  if (ptp) unix.seconds += clock.taiOffset;
  unix.nanoseconds = static_cast<uint32_t>(moment.tv_nsec);
  return unixToWire(unix, ptp);
}

int64_t monotonicSeconds() {
  timespec now;
  if (!readClock(CLOCK_MONOTONIC, now)) return 0;
  return static_cast<int64_t>(now.tv_sec);
}

}  // namespace

void prepareReflectorSocket(int reflectorSocket, sa_family_t family,
                            const char* invocationName) {
  requestArrivalTtl(reflectorSocket, family);
  setSendTtl(reflectorSocket, family, 255);
  countsName = invocationName;
  installSignalHandlers();
}

void runStampLoop(int reflectorSocket, const StampConfig& config) {
  ClockState clock = readClockState(config.ptp);
  time_t clockReadAt = 0;
  ReceivedDatagram datagram;
  for (;;) {
    if (!receiveDatagram(reflectorSocket, PacketBuffer, sizeof PacketBuffer,
                         datagram))
      continue;
    ++counts.received;
    const size_t length = static_cast<size_t>(datagram.length);
    const IpAddress sender = addressOf(datagram.sender);
    const uint16_t senderPort = portOf(datagram.sender);
    const Verdict verdict = judgeTestPacket(config, PacketBuffer, length,
                                            sender, senderPort, datagram.ttl);
    if (!verdict.reflect) {
      ++counts.dropped[static_cast<size_t>(verdict.reason)];
      continue;
    }
    SenderPacket sent;
    readSenderPacket(PacketBuffer, length, sent);
    uint32_t sequence = sent.sequence;
    if (config.stateful &&
        !takeSessionSequence(sessions, sender, senderPort, sent.sequence,
                             monotonicSeconds(), sequence)) {
      ++counts.dropped[static_cast<size_t>(DropReason::sessionsFull)];
      continue;
    }
    const uint8_t ttl =
        datagram.ttl < 0 ? kUnknownTtl : static_cast<uint8_t>(datagram.ttl);
    const size_t replyLength =
        reflectInPlace(PacketBuffer, length, sequence, clock.errorEstimate,
                       wireTime(datagram.arrival, clock, config.ptp), ttl);
    PreparedReply reply;
    prepareReply(PacketBuffer, replyLength, datagram, reply);
    writeTransmitTimestamp(PacketBuffer,
                           wireTime(readWallClock(), clock, config.ptp));
    // Counted before the send, since its reply can reach the sender, and
    // the sender ask for the counters, before the send call returns.
    ++counts.reflected;
    if (sendPrepared(reflectorSocket, reply) < 0) {
      --counts.reflected;
      ++counts.sendFailures;
    }
    // The clock's state once a second at most, after the reply is out.
    if (datagram.arrival.tv_sec != clockReadAt) {
      clockReadAt = datagram.arrival.tv_sec;
      clock = readClockState(config.ptp);
    }
  }
}
