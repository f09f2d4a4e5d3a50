// SPDX-License-Identifier: ISC
// zandrel-probe: sends numbered datagrams to an echo responder and reports
// what came back, from where, how late, and what a plus-mode responder
// stamped into it.
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "../decimal_text.h"
#include "probe_address.h"
#include "probe_options.h"
#include "probe_pacing.h"
#include "probe_tally.h"
#include "probe_text.h"

namespace {

constexpr size_t kAddressText = 64;  // an IPv6 text and more

char outputBuffer[BUFSIZ];

struct Target {
  sockaddr_storage address;
  socklen_t length;
  char text[kAddressText];
};

// What one run sends, receives and counts; static storage, as the tally
// alone is some 120 KiB.
struct ProbeRun {
  uint8_t datagram[kMaxProbeSize];
  uint8_t reply[kMaxProbeSize + 1];
  int64_t sentAtNs[kMaxProbeCount];
  ProbeTally tally;
  PacingState pacing;
  bool firstReply = true;
  // The first other source seen, for the summary.
  char otherSourceText[kAddressText];
  unsigned otherSourcePort;
};

int64_t nowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Text goes out through fputs alone: printf would link the C library's
// floating-point formatter into a static probe.
void put(const char* text) {
  fputs(text, stdout);
}

void putNumber(uint32_t value) {
  char text[12];
  *writeUnsigned(text, value, 1) = '\0';
  put(text);
}

void putSigned(int32_t value) {
  char text[12];
  *writeSigned(text, value) = '\0';
  put(text);
}

void putMilliseconds(int64_t nanoseconds) {
  char text[kMillisecondsTextSize];
  writeMilliseconds(text, nanoseconds);
  put(text);
}

void putIf(bool condition, const char* text) {
  if (condition) put(text);
}

// A run of counts, each after its own text.
struct NamedCount {
  const char* text;
  uint32_t value;
};

template <size_t N>
void putCounts(const NamedCount (&counts)[N]) {
  for (const NamedCount& count : counts) {
    put(count.text);
    putNumber(count.value);
  }
}

// The host text as a JSON string: quotes, backslashes and control bytes
// escaped.
void putJsonString(const char* text) {
  static const char kHex[] = "0123456789abcdef";
  putchar('"');
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
       *at != 0; ++at) {
    if (*at == '"' || *at == '\\') {
      putchar('\\');
      putchar(*at);
    } else if (*at < 0x20) {
      put("\\u00");
      putchar(kHex[*at >> 4]);
      putchar(kHex[*at & 0xf]);
    } else {
      putchar(*at);
    }
  }
  putchar('"');
}

const char* jsonBool(bool value) {
  return value ? "true" : "false";
}

const char* modeText(StampMode mode) {
  switch (mode) {
    case StampMode::seconds:
      return ", plus mode";
    case StampMode::microseconds:
      return ", plus mode in microseconds";
    case StampMode::none:
      break;
  }
  return "";
}

void printStampsText(const ProbeConfig& config, const uint8_t* reply,
                     size_t length) {
  const StampFields fields = readStampFields(reply);
  put(" resp_seq=");
  putNumber(fields.responderSequence);
  put(" recv=");
  putNumber(fields.receiveTime);
  put(" reply=");
  putNumber(fields.replyTime);
  if (config.stamps == StampMode::seconds) {
    put(" hold=");
    putSigned(processingTime(fields));
    put(" s");
    return;
  }
  put(" proc=");
  putSigned(processingTime(fields));
  put(" us");
  if (length >= 20) {
    put(" failures=");
    putNumber(loadBigEndian32(reply + 16));
  }
}

void printStampsJson(const ProbeConfig& config, const uint8_t* reply,
                     size_t length) {
  const StampFields fields = readStampFields(reply);
  const bool seconds = config.stamps == StampMode::seconds;
  put(",\"responder_seq\":");
  putNumber(fields.responderSequence);
  put(seconds ? ",\"receive_time\":" : ",\"receive_time_us\":");
  putNumber(fields.receiveTime);
  put(seconds ? ",\"reply_time\":" : ",\"reply_time_us\":");
  putNumber(fields.replyTime);
  put(seconds ? ",\"hold_s\":" : ",\"processing_us\":");
  putSigned(processingTime(fields));
  if (!seconds && length >= 20) {
    put(",\"reply_failures\":");
    putNumber(loadBigEndian32(reply + 16));
  }
}

void printReplyJson(const ProbeConfig& config, const ReplyVerdict& verdict,
                    const uint8_t* reply, size_t length, int64_t roundTripNs,
                    const char* sourceText, unsigned sourcePort,
                    bool showStamps, bool first) {
  put(first ? "{" : ",{");
  if (verdict.known) {
    put("\"seq\":");
    putNumber(verdict.sequence);
    put(",\"rtt_ms\":");
    putMilliseconds(roundTripNs);
    put(",");
  } else {
    put("\"seq\":null,");
  }
  put("\"bytes\":");
  putNumber(static_cast<uint32_t>(length));
  put(",\"from\":\"");
  put(sourceText);
  put("\",\"from_port\":");
  putNumber(sourcePort);
  const struct {
    const char* name;
    bool value;
  } flags[] = {{",\"other_address\":", verdict.otherAddress},
               {",\"duplicate\":", verdict.duplicate},
               {",\"reordered\":", verdict.reordered},
               {",\"corrupted\":", verdict.corrupted},
               {",\"unstamped\":", verdict.unstamped},
               {",\"late\":", verdict.late}};
  for (const auto& flag : flags) {
    put(flag.name);
    put(jsonBool(flag.value));
  }
  if (showStamps) printStampsJson(config, reply, length);
  put("}");
}

void printReply(const ProbeConfig& config, const ReplyVerdict& verdict,
                const uint8_t* reply, size_t length, int64_t roundTripNs,
                const sockaddr_storage& source, bool first) {
  char sourceText[kAddressText];
  formatAddress(source, sourceText, sizeof sourceText);
  const unsigned sourcePort = endpointPort(source);
  const bool showStamps =
      config.stamps != StampMode::none && verdict.known && length >= 16;
  if (config.json) {
    printReplyJson(config, verdict, reply, length, roundTripNs, sourceText,
                   sourcePort, showStamps, first);
    return;
  }
  if (!verdict.known) {
    put("reply of ");
    putNumber(static_cast<uint32_t>(length));
    put(" bytes from no datagram sent");
  } else {
    put("seq=");
    putNumber(verdict.sequence);
    put(" bytes=");
    putNumber(static_cast<uint32_t>(length));
    put(" rtt=");
    putMilliseconds(roundTripNs);
    put(" ms");
    if (showStamps) printStampsText(config, reply, length);
  }
  putIf(verdict.duplicate, " DUPLICATE");
  putIf(verdict.reordered, " REORDERED");
  putIf(verdict.corrupted, " CORRUPTED");
  putIf(verdict.unstamped, " UNSTAMPED");
  putIf(verdict.late, " LATE");
  if (verdict.otherAddress) {
    put(" FROM ANOTHER ADDRESS ");
    put(sourceText);
    put(" port ");
    putNumber(sourcePort);
  }
  put("\n");
}

// "min/median/max" with the separator given.
void putRoundTrips(const RoundTripSummary& trips, const char* first,
                   const char* second, const char* third) {
  put(first);
  putMilliseconds(trips.minimum);
  put(second);
  putMilliseconds(trips.median);
  put(third);
  putMilliseconds(trips.maximum);
}

void printSummaryJson(ProbeRun& run) {
  const ProbeTally& tally = run.tally;
  const OutcomeCounts counts = countOutcomes(tally);
  const NamedCount fields[] = {{"],\"summary\":{\"sent\":", tally.sent},
                               {",\"intact\":", counts.intact},
                               {",\"lost\":", counts.lost},
                               {",\"late\":", counts.late},
                               {",\"corrupted\":", counts.corrupted},
                               {",\"unstamped\":", counts.unstamped},
                               {",\"other_address\":", counts.otherAddress},
                               {",\"duplicated\":", tally.duplicated},
                               {",\"reordered\":", tally.reordered},
                               {",\"strays\":", tally.strays}};
  putCounts(fields);
  put(",\"rtt_ms\":");
  // No reply came back in time: there is no round trip to summarise, and a
  // 0 would read as an instant answer.
  if (tally.roundTrips == 0) {
    put("null}}\n");
    return;
  }
  putRoundTrips(summarizeRoundTrips(run.tally),
                "{\"min\":", ",\"median\":", ",\"max\":");
  put("}}}\n");
}

void printSummary(const ProbeConfig& config, ProbeRun& run) {
  if (config.json) {
    printSummaryJson(run);
    return;
  }
  const ProbeTally& tally = run.tally;
  const OutcomeCounts counts = countOutcomes(tally);
  put("--- ");
  put(config.host);
  put(" port ");
  putNumber(config.port);
  put(" ---\n");
  putNumber(tally.sent);
  const NamedCount outcomes[] = {{" sent: ", counts.intact},
                                 {" intact, ", counts.lost},
                                 {" lost, ", counts.late},
                                 {" late, ", counts.corrupted},
                                 {" corrupted, ", counts.unstamped},
                                 {" unstamped, ", counts.otherAddress}};
  putCounts(outcomes);
  put(" from another address");
  if (counts.otherAddress != 0) {
    put(" (");
    put(run.otherSourceText);
    put(" port ");
    putNumber(run.otherSourcePort);
    put(")");
  }
  const NamedCount others[] = {{"\n", tally.duplicated},
                               {" duplicated, ", tally.reordered},
                               {" reordered, ", tally.strays}};
  putCounts(others);
  put(" stray\n");
  if (tally.roundTrips == 0) {
    put("round trip: no reply in time\n");
    return;
  }
  putRoundTrips(summarizeRoundTrips(run.tally),
                "round trip min/median/max = ", "/", "/");
  put(" ms\n");
}

int failStart(const char* what, const char* detail) {
  fputs("zandrel-probe: ", stderr);
  fputs(what, stderr);
  fputs(" ", stderr);
  fputs(detail, stderr);
  fputs("\n", stderr);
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

void printHeader(const ProbeConfig& config, const Target& target) {
  if (config.json) {
    put("{\"host\":");
    putJsonString(config.host);
    put(",\"address\":\"");
    put(target.text);
    put("\",\"port\":");
    putNumber(config.port);
    put(",\"count\":");
    putNumber(config.count);
    put(",\"size\":");
    putNumber(config.size);
    put(",\"plus\":");
    put(jsonBool(config.stamps != StampMode::none));
    put(",\"plus_us\":");
    put(jsonBool(config.stamps == StampMode::microseconds));
    put(",\"replies\":[");
    return;
  }
  put("PROBE ");
  put(config.host);
  if (strcmp(config.host, target.text) != 0) {
    put(" (");
    put(target.text);
    put(")");
  }
  put(" port ");
  putNumber(config.port);
  put(": ");
  putNumber(config.count);
  put(config.count == 1 ? " datagram of " : " datagrams of ");
  putNumber(config.size);
  put(" bytes");
  put(modeText(config.stamps));
  put("\n");
}

// The options' outcome: -1 to go on, else the exit status.
int readCommandLine(int argc, char** argv, ProbeConfig& config) {
  const char* error = "";
  switch (readProbeOptions(argc, argv, config, &error)) {
    case ProbeOptionOutcome::help:
      put(kProbeUsage);
      return 0;
    case ProbeOptionOutcome::bad:
      fputs("zandrel-probe: ", stderr);
      fputs(error, stderr);
      fputs("\n", stderr);
      fputs(kProbeUsage, stderr);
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
  if (bindLocal &&
      !readBindAddress(config.bindAddress, target.address.ss_family, local,
                       localLength)) {
    failStart("bad bind address", config.bindAddress);
    return -1;
  }
  const int probeSocket =
      openProbeSocket(target, bindLocal ? &local : nullptr, localLength);
  if (probeSocket < 0) {
    failStart(bindLocal ? "cannot bind" : "cannot open socket",
              bindLocal ? config.bindAddress : "");
    return -1;
  }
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
  fillProbeDatagram(run.datagram, config.size, sequence);
  run.sentAtNs[sequence] = now;
  // A send that fails shows up as a lost datagram.
  sendto(probeSocket, run.datagram, config.size, 0,
         reinterpret_cast<const sockaddr*>(&target.address), target.length);
  recordSend(config, run.pacing, now);
  run.tally.sent = run.pacing.sent;
}

// Takes one reply, if one comes within waitMs, and judges and prints it.
void receiveReply(int probeSocket, const ProbeConfig& config,
                  const Target& target, ProbeRun& run, int waitMs) {
  pollfd waiting = {probeSocket, POLLIN, 0};
  if (poll(&waiting, 1, waitMs) <= 0) return;
  sockaddr_storage source;
  socklen_t sourceLength = sizeof source;
  const ssize_t length =
      recvfrom(probeSocket, run.reply, sizeof run.reply, 0,
               reinterpret_cast<sockaddr*>(&source), &sourceLength);
  if (length < 0) return;
  const int64_t arrived = nowNs();
  const auto size = static_cast<size_t>(length);
  int64_t roundTrip = 0;
  if (size >= 4 && loadBigEndian32(run.reply) < run.tally.sent)
    roundTrip = arrived - run.sentAtNs[loadBigEndian32(run.reply)];
  const ReplyFacts facts = {
      run.reply, size, sameEndpoint(source, target.address),
      roundTrip <= config.timeoutMs * kNanosecondsPerMillisecond, roundTrip};
  const ReplyVerdict verdict = tallyReply(run.tally, config, facts);
  const bool first = verdict.known && !verdict.duplicate;
  if (first) ++run.pacing.answered;
  if (first && verdict.otherAddress && run.otherSourceText[0] == '\0') {
    formatAddress(source, run.otherSourceText, sizeof run.otherSourceText);
    run.otherSourcePort = endpointPort(source);
  }
  printReply(config, verdict, run.reply, size, roundTrip, source,
             run.firstReply);
  run.firstReply = false;
}

void runProbe(int probeSocket, const ProbeConfig& config, const Target& target,
              ProbeRun& run) {
  run.pacing.nextSendNs = run.pacing.lastSendNs = nowNs();
  for (;;) {
    const int64_t now = nowNs();
    const PacingDecision next = decidePacing(config, run.pacing, now);
    if (next.action == PacingAction::finish) return;
    if (next.action == PacingAction::send)
      sendNext(probeSocket, config, target, run, now);
    else
      receiveReply(probeSocket, config, target, run, next.waitMs);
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
  static ProbeRun run;
  printHeader(config, target);
  runProbe(probeSocket, config, target, run);
  printSummary(config, run);
  return allIntact(run.tally) ? 0 : 1;
}
