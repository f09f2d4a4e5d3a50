// SPDX-License-Identifier: ISC
// zandrel-probe: sends numbered datagrams to an echo responder and reports
// what came back, from where, how late, and what a plus-mode responder
// stamped into it.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "probe_address.h"
#include "probe_options.h"
#include "probe_pacing.h"
#include "probe_report.h"
#include "probe_tally.h"
#include "stamp_report.h"
#include "stamp_sender.h"

#ifndef IP_RECVERR
#define IP_RECVERR 11
#endif
#ifndef IPV6_RECVERR
#define IPV6_RECVERR 25
#endif

namespace {

char outputBuffer[BUFSIZ];

// The kernel's report of an ICMP error on the error queue, as
// <linux/errqueue.h> lays it out; not every C library's headers carry it.
struct ExtendedError {
  uint32_t errnoValue;
  uint8_t origin, type, code, pad;
  uint32_t info, data;
};
constexpr uint8_t kOriginIcmp = 2, kOriginIcmp6 = 3;
constexpr uint8_t kIcmpUnreachable = 3, kIcmpPortUnreachable = 3;
constexpr uint8_t kIcmp6Unreachable = 1, kIcmp6PortUnreachable = 4;

struct Target {
  sockaddr_storage address;
  socklen_t length;
  char text[kAddressTextSize];
};

// What one run sends, receives and counts; static storage, as the tally
// alone is some 200 KiB.
struct ProbeRun {
  uint8_t datagram[kMaxProbeSize];
  uint8_t reply[kMaxProbeSize + 1];
  int64_t sentAtNs[kMaxProbeCount];
  int64_t deadlineNs[kMaxProbeCount];
  uint32_t nextOverdue = 0;  // the first datagram not yet past its deadline
  StampTally stamp;  // the session-sender's, whose outcomes both modes use
  ProbeTally& tally = stamp.probe;
  SenderClock clock;
  PacingState pacing;
  bool otherSourceSeen = false;
  ReplySource otherSource;  // the first other source, for the summary
};

volatile sig_atomic_t stopSignal = 0;
// A signal that comes between the loop's look at stopSignal and its poll
// would wait for the next reply or time-out: the handler also writes to
// this pipe, which the poll watches.
int stopWakeUp[2] = {-1, -1};

void noteStop(int signal) {
  stopSignal = signal;
  const char byte = 0;
  // A full pipe already wakes the poll.
  const ssize_t written = write(stopWakeUp[1], &byte, 1);
  (void)written;
}

// Without SA_RESTART, so a signal ends the poll it interrupts.
void catchStopSignals() {
  if (pipe(stopWakeUp) == 0) fcntl(stopWakeUp[1], F_SETFL, O_NONBLOCK);
  struct sigaction action = {};
  action.sa_handler = noteStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int64_t readNs(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t nowNs() {
  return readNs(CLOCK_MONOTONIC);
}

void putError(const char* text) {
  fputs(text, stderr);
}

int failStart(const char* what, const char* detail) {
  putError("zandrel-probe: ");
  putError(what);
  putError(" ");
  putError(detail);
  putError("\n");
  return 2;
}

bool resolveTarget(const ProbeConfig& config, Target& target) {
  addrinfo hints = {};
  hints.ai_family = resolverFamily(config.family);
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (!zoneFitsInterfaceName(config.host) ||
      getaddrinfo(config.host, nullptr, &hints, &found) != 0)
    return false;
  memset(&target.address, 0, sizeof target.address);
  memcpy(&target.address, found->ai_addr, found->ai_addrlen);
  target.length = found->ai_addrlen;
  freeaddrinfo(found);
  const uint16_t port = htons(config.port);
  if (target.address.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in&>(target.address).sin_port = port;
  else if (target.address.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6&>(target.address).sin6_port = port;
  else
    return false;
  formatAddress(target.address, target.text, sizeof target.text);
  return true;
}

// A socket of the target's family, bound to the address asked for; -1 with
// errno set when that fails.
int openProbeSocket(const Target& target, const sockaddr_storage* local,
                    socklen_t localLength) {
  const int descriptor = socket(target.address.ss_family, SOCK_DGRAM, 0);
  if (descriptor < 0 || local == nullptr) return descriptor;
  if (bind(descriptor, reinterpret_cast<const sockaddr*>(local), localLength) !=
      0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

// The options' outcome: -1 to go on, else the exit status.
int readCommandLine(int argc, char** argv, ProbeConfig& config) {
  ProbeOptionError error;
  switch (readProbeOptions(argc, argv, config, error)) {
    case ProbeOptionOutcome::help:
      putText(stdout, kProbeUsage);
      putText(stdout, kProbeHelp);
      return 0;
    case ProbeOptionOutcome::bad:
      putError("zandrel-probe: ");
      putError(error.argument);
      if (error.value != nullptr) {
        putError(" ");
        putError(error.value);
      }
      putError(": ");
      putError(error.rule);
      putError("\n");
      putError(kProbeUsage);
      return 2;
    case ProbeOptionOutcome::run:
      break;
  }
  return -1;
}

// The probe's socket, bound where asked; -1 once the failure is printed.
int openProbe(const ProbeConfig& config, Target& target) {
  if (!resolveTarget(config, target)) {
    failStart("cannot resolve", config.host);
    return -1;
  }
  sockaddr_storage local;
  socklen_t localLength = 0;
  const bool bindLocal = config.bindAddress != nullptr;
  const bool ipv4 = target.address.ss_family == AF_INET;
  if (bindLocal &&
      !readBindAddress(config.bindAddress, target.address.ss_family, local,
                       localLength)) {
    putError("zandrel-probe: --bind ");
    putError(config.bindAddress);
    putError(ipv4 ? ": must be a numeric IPv4 address, as the target "
                  : ": must be a numeric IPv6 address, as the target ");
    putError(target.text);
    putError(" is\n");
    return -1;
  }
  const int probeSocket =
      openProbeSocket(target, bindLocal ? &local : nullptr, localLength);
  if (probeSocket < 0) {
    failStart(bindLocal ? "cannot bind" : "cannot open socket",
              bindLocal ? config.bindAddress : "");
    return -1;
  }
  // The kernel queues the ICMP errors of an unconnected socket only when
  // asked, and then says which datagram was refused.
  const int on = 1;
  if (ipv4)
    setsockopt(probeSocket, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  else
    setsockopt(probeSocket, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
  // The probe's own socket stays unconnected so that a reply from another
  // address reaches it and is shown; a connected throwaway socket asks the
  // system at once whether the target can be reached at all.
  const int routeCheck =
      openProbeSocket(target, bindLocal ? &local : nullptr, localLength);
  if (routeCheck < 0 ||
      connect(routeCheck, reinterpret_cast<const sockaddr*>(&target.address),
              target.length) != 0) {
    failStart("cannot reach", config.host);
    return -1;
  }
  close(routeCheck);
  return probeSocket;
}

void sendNext(int probeSocket, const ProbeConfig& config, const Target& target,
              ProbeRun& run, int64_t now) {
  const uint32_t sequence = run.pacing.sent;
  if (config.stamp) {
    // T1 as late as the packet can still carry it.
    const int64_t unixNs = readNs(CLOCK_REALTIME);
    const uint64_t wire =
        stampWireTime(unixNs, config.ptp, run.clock.taiOffset);
    run.stamp.sent.unixNs[sequence] = unixNs;
    run.stamp.sent.wire[sequence] = wire;
    buildStampPacket(run.datagram, config.size, sequence, wire,
                     run.clock.errorEstimate);
  } else {
    fillProbeDatagram(run.datagram, config.size, sequence);
  }
  run.sentAtNs[sequence] = now;
  // A send that fails shows up as a lost datagram.
  sendto(probeSocket, run.datagram, config.size, 0,
         reinterpret_cast<const sockaddr*>(&target.address), target.length);
  run.deadlineNs[sequence] = recordSend(config, run.pacing, now);
  run.tally.sent = run.pacing.sent;
}

void describeSource(const sockaddr_storage& source, ReplySource& described) {
  formatAddress(source, described.address, sizeof described.address);
  described.port = endpointPort(source);
}

// musl's CMSG_NXTHDR masks with a signed long, which -Wsign-conversion flags
// at every use; the step itself is the C library's own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
cmsghdr* nextControl(msghdr* message, cmsghdr* control) {
  return CMSG_NXTHDR(message, control);
}
#pragma GCC diagnostic pop

// Takes one error of the error queue; a port unreachable for a datagram
// sent to the target decides that datagram. False once the queue is empty.
bool takeQueuedError(int probeSocket, const Target& target, ProbeRun& run,
                     ProbeReport& report) {
  sockaddr_storage destination;
  iovec payload = {run.reply, sizeof run.reply};
  alignas(cmsghdr) uint8_t control[512];
  msghdr message = {};
  message.msg_name = &destination;
  message.msg_namelen = sizeof destination;
  message.msg_iov = &payload;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t length =
      recvmsg(probeSocket, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
  if (length < 0) return false;
  for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr;
       item = nextControl(&message, item)) {
    const bool v4 =
        item->cmsg_level == IPPROTO_IP && item->cmsg_type == IP_RECVERR;
    const bool v6 =
        item->cmsg_level == IPPROTO_IPV6 && item->cmsg_type == IPV6_RECVERR;
    if (!v4 && !v6) continue;
    ExtendedError error;
    memcpy(&error, CMSG_DATA(item), sizeof error);
    const bool portUnreachable =
        (error.origin == kOriginIcmp && error.type == kIcmpUnreachable &&
         error.code == kIcmpPortUnreachable) ||
        (error.origin == kOriginIcmp6 && error.type == kIcmp6Unreachable &&
         error.code == kIcmp6PortUnreachable);
    // The error's sender follows the record, as SO_EE_OFFENDER finds it.
    sockaddr_storage offender = {};
    const size_t offset = sizeof error;
    const size_t room = item->cmsg_len - CMSG_LEN(0);
    if (room > offset)
      memcpy(&offender, CMSG_DATA(item) + offset,
             room - offset < sizeof offender ? room - offset : sizeof offender);
    if (!portUnreachable || length < 4 ||
        !sameEndpoint(destination, target.address))
      continue;
    const uint32_t sequence = loadBigEndian32(run.reply);
    if (!tallyRefusal(run.tally, sequence)) continue;
    ReplySource source;
    describeSource(offender, source);
    printRefused(report, sequence, source);
  }
  return true;
}

// The reply's datagram is the one its copied sequence names; it is in time
// until that one's deadline.
void receiveStampReply(ProbeRun& run, ProbeReport& report, size_t size,
                       bool fromTarget, int64_t arrived, int64_t arrivedUnixNs,
                       const ReplySource& source) {
  ReflectorPacket fields;
  bool inTime = true;
  if (readReflectorPacket(run.reply, size, fields) !=
          ReflectorReplyShape::tooShort &&
      fields.senderSequence < run.tally.sent)
    inTime = arrived <= run.deadlineNs[fields.senderSequence];
  const StampReply reply = {run.reply, size, fromTarget, inTime, arrivedUnixNs};
  const StampVerdict verdict =
      tallyStampReply(run.stamp, *report.config, run.clock, reply);
  printStampReply(report, verdict, size, source);
}

// Takes one reply, if one comes within waitMs, and judges and prints it.
void receiveReply(int probeSocket, const Target& target, ProbeRun& run,
                  ProbeReport& report, int waitMs) {
  // A descriptor of -1 (no pipe could be had) is left out by poll.
  pollfd waiting[2] = {{probeSocket, POLLIN, 0}, {stopWakeUp[0], POLLIN, 0}};
  if (poll(waiting, 2, waitMs) <= 0 || waiting[1].revents != 0) return;
  if ((waiting[0].revents & POLLERR) != 0) {
    for (int i = 0; i < 64 && takeQueuedError(probeSocket, target, run, report);
         ++i) {
    }
    return;
  }
  sockaddr_storage source;
  socklen_t sourceLength = sizeof source;
  const ssize_t length =
      recvfrom(probeSocket, run.reply, sizeof run.reply, MSG_DONTWAIT,
               reinterpret_cast<sockaddr*>(&source), &sourceLength);
  if (length < 0) return;
  const int64_t arrived = nowNs();
  const int64_t arrivedUnixNs = readNs(CLOCK_REALTIME);
  const auto size = static_cast<size_t>(length);
  const bool fromTarget = sameEndpoint(source, target.address);
  ReplySource described;
  describeSource(source, described);
  if (report.config->stamp) {
    receiveStampReply(run, report, size, fromTarget, arrived, arrivedUnixNs,
                      described);
    return;
  }
  int64_t roundTrip = 0;
  bool inTime = true;
  if (size >= 4 && loadBigEndian32(run.reply) < run.tally.sent) {
    const uint32_t sequence = loadBigEndian32(run.reply);
    roundTrip = arrived - run.sentAtNs[sequence];
    inTime = arrived <= run.deadlineNs[sequence];
  }
  const ReplyFacts facts = {run.reply, size, fromTarget, inTime, roundTrip};
  const ReplyVerdict verdict = tallyReply(run.tally, *report.config, facts);
  if (verdict.known && !verdict.duplicate && verdict.otherAddress &&
      !run.otherSourceSeen) {
    run.otherSource = described;
    run.otherSourceSeen = true;
  }
  printProbeReply(report, verdict, run.reply, size, roundTrip, described);
}

// Says which datagrams have passed their deadline without a reply, and
// when to look again.
void reportOverdue(ProbeRun& run, ProbeReport& report, int64_t now) {
  while (run.nextOverdue < run.tally.sent &&
         run.deadlineNs[run.nextOverdue] < now) {
    if (run.tally.outcome[run.nextOverdue] == DatagramOutcome::lost)
      printUnanswered(report, run.nextOverdue);
    ++run.nextOverdue;
  }
  run.pacing.nextCheckNs = run.nextOverdue < run.tally.sent
                               ? run.deadlineNs[run.nextOverdue]
                               : kNoDeadline;
}

void runProbe(int probeSocket, const Target& target, ProbeRun& run,
              ProbeReport& report) {
  const ProbeConfig& config = *report.config;
  run.pacing.nextSendNs = nowNs();
  while (stopSignal == 0) {
    const int64_t now = nowNs();
    reportOverdue(run, report, now);
    const PacingDecision next = decidePacing(config, run.pacing, now);
    if (next.action == PacingAction::finish) return;
    if (next.action == PacingAction::send)
      sendNext(probeSocket, config, target, run, now);
    else
      receiveReply(probeSocket, target, run, report, next.waitMs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, outputBuffer, _IOLBF, sizeof outputBuffer);
  ProbeConfig config;
  const int stop = readCommandLine(argc, argv, config);
  if (stop >= 0) return stop;
  Target target;
  const int probeSocket = openProbe(config, target);
  if (probeSocket < 0) return 2;
  catchStopSignals();
  static ProbeRun run;
  ProbeReport report = {stdout, &config};
  if (config.stamp) {
    run.clock = readClockState(config.ptp);
    printStampHeader(report, target.text, run.clock);
  } else {
    printProbeHeader(report, target.text);
  }
  runProbe(probeSocket, target, run, report);
  if (config.stamp) {
    printStampSummary(report, run.stamp, stopSignal != 0);
  } else {
    const SummaryFacts facts = {
        &run.tally, run.otherSourceSeen ? &run.otherSource : nullptr,
        stopSignal != 0};
    printProbeSummary(report, facts);
  }
  return allIntact(run.tally) ? 0 : 1;
}
