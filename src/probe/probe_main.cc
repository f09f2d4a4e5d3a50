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

#include "probe_address.h"
#include "probe_options.h"
#include "probe_tally.h"

namespace {

constexpr size_t kAddressText = 64;  // an IPv6 text and more

char outputBuffer[BUFSIZ];
uint8_t datagram[kMaxProbeSize];
uint8_t reply[kMaxProbeSize + 1];
double sentAt[kMaxProbeCount];
ProbeTally tally;

struct Target {
  sockaddr_storage address;
  socklen_t length;
  char text[kAddressText];
};

// The first other source seen, for the summary.
char otherSourceText[kAddressText];
unsigned otherSourcePort;

double nowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 +
         static_cast<double>(now.tv_nsec) / 1e6;
}

// The host text as a JSON string: quotes, backslashes and control bytes
// escaped.
void printJsonString(const char* text) {
  putchar('"');
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
       *at != 0; ++at) {
    if (*at == '"' || *at == '\\')
      printf("\\%c", *at);
    else if (*at < 0x20)
      printf("\\u%04x", *at);
    else
      putchar(*at);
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

void printStampsText(const ProbeConfig& config, size_t length) {
  const StampFields fields = readStampFields(reply);
  printf(" resp_seq=%u recv=%u reply=%u", fields.responderSequence,
         fields.receiveTime, fields.replyTime);
  if (config.stamps == StampMode::seconds) {
    printf(" hold=%d s", processingTime(fields));
  } else {
    printf(" proc=%d us", processingTime(fields));
    if (length >= 20) printf(" failures=%u", loadBigEndian32(reply + 16));
  }
}

void printStampsJson(const ProbeConfig& config, size_t length) {
  const StampFields fields = readStampFields(reply);
  if (config.stamps == StampMode::seconds) {
    printf(
        ",\"responder_seq\":%u,\"receive_time\":%u,\"reply_time\":%u,"
        "\"hold_s\":%d",
        fields.responderSequence, fields.receiveTime, fields.replyTime,
        processingTime(fields));
    return;
  }
  printf(
      ",\"responder_seq\":%u,\"receive_time_us\":%u,\"reply_time_us\":%u,"
      "\"processing_us\":%d",
      fields.responderSequence, fields.receiveTime, fields.replyTime,
      processingTime(fields));
  if (length >= 20)
    printf(",\"reply_failures\":%u", loadBigEndian32(reply + 16));
}

void printReply(const ProbeConfig& config, const ReplyVerdict& verdict,
                size_t length, double roundTripMs,
                const sockaddr_storage& source, bool first) {
  char sourceText[kAddressText];
  formatAddress(source, sourceText, sizeof sourceText);
  const unsigned sourcePort = endpointPort(source);
  const bool showStamps =
      config.stamps != StampMode::none && verdict.known && length >= 16;
  if (config.json) {
    printf("%s{", first ? "" : ",");
    if (verdict.known)
      printf("\"seq\":%u,\"rtt_ms\":%.3f,", verdict.sequence, roundTripMs);
    else
      printf("\"seq\":null,");
    printf(
        "\"bytes\":%zu,\"from\":\"%s\",\"from_port\":%u,\"other_address\":%s,"
        "\"duplicate\":%s,\"reordered\":%s,\"corrupted\":%s,\"unstamped\":%s,"
        "\"late\":%s",
        length, sourceText, sourcePort, jsonBool(verdict.otherAddress),
        jsonBool(verdict.duplicate), jsonBool(verdict.reordered),
        jsonBool(verdict.corrupted), jsonBool(verdict.unstamped),
        jsonBool(verdict.late));
    if (showStamps) printStampsJson(config, length);
    printf("}");
    return;
  }
  if (!verdict.known) {
    printf("reply of %zu bytes from no datagram sent", length);
  } else {
    printf("seq=%u bytes=%zu rtt=%.3f ms", verdict.sequence, length,
           roundTripMs);
    if (showStamps) printStampsText(config, length);
  }
  printf("%s%s%s%s%s", verdict.duplicate ? " DUPLICATE" : "",
         verdict.reordered ? " REORDERED" : "",
         verdict.corrupted ? " CORRUPTED" : "",
         verdict.unstamped ? " UNSTAMPED" : "", verdict.late ? " LATE" : "");
  if (verdict.otherAddress)
    printf(" FROM ANOTHER ADDRESS %s port %u", sourceText, sourcePort);
  printf("\n");
}

void printSummary(const ProbeConfig& config) {
  const OutcomeCounts counts = countOutcomes(tally);
  const RoundTripSummary trips = summarizeRoundTrips(tally);
  if (config.json) {
    printf(
        "],\"summary\":{\"sent\":%u,\"intact\":%u,\"lost\":%u,\"late\":%u,"
        "\"corrupted\":%u,\"unstamped\":%u,\"other_address\":%u,"
        "\"duplicated\":%u,\"reordered\":%u,\"strays\":%u,\"rtt_ms\":",
        tally.sent, counts.intact, counts.lost, counts.late, counts.corrupted,
        counts.unstamped, counts.otherAddress, tally.duplicated,
        tally.reordered, tally.strays);
    // No reply came back in time: there is no round trip to summarise, and
    // a 0 would read as an instant answer.
    if (tally.roundTrips == 0)
      printf("null}}\n");
    else
      printf("{\"min\":%.3f,\"median\":%.3f,\"max\":%.3f}}}\n", trips.minimum,
             trips.median, trips.maximum);
    return;
  }
  printf("--- %s port %u ---\n", config.host, config.port);
  printf(
      "%u sent: %u intact, %u lost, %u late, %u corrupted, %u unstamped, "
      "%u from another address",
      tally.sent, counts.intact, counts.lost, counts.late, counts.corrupted,
      counts.unstamped, counts.otherAddress);
  if (counts.otherAddress != 0)
    printf(" (%s port %u)", otherSourceText, otherSourcePort);
  printf("\n%u duplicated, %u reordered, %u stray\n", tally.duplicated,
         tally.reordered, tally.strays);
  if (tally.roundTrips == 0)
    printf("round trip: no reply in time\n");
  else
    printf("round trip min/median/max = %.3f/%.3f/%.3f ms\n", trips.minimum,
           trips.median, trips.maximum);
}

int failStart(const char* what, const char* detail) {
  fprintf(stderr, "zandrel-probe: %s %s\n", what, detail);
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
    printf("{\"host\":");
    printJsonString(config.host);
    printf(
        ",\"address\":\"%s\",\"port\":%u,\"count\":%u,\"size\":%u,"
        "\"plus\":%s,\"plus_us\":%s,\"replies\":[",
        target.text, config.port, config.count, config.size,
        jsonBool(config.stamps != StampMode::none),
        jsonBool(config.stamps == StampMode::microseconds));
    return;
  }
  printf("PROBE %s", config.host);
  if (strcmp(config.host, target.text) != 0) printf(" (%s)", target.text);
  printf(" port %u: %u datagram%s of %u bytes%s\n", config.port, config.count,
         config.count == 1 ? "" : "s", config.size, modeText(config.stamps));
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, outputBuffer, _IOLBF, sizeof outputBuffer);
  ProbeConfig config;
  const char* error = "";
  switch (readProbeOptions(argc, argv, config, &error)) {
    case ProbeOptionOutcome::help:
      fputs(kProbeUsage, stdout);
      return 0;
    case ProbeOptionOutcome::bad:
      fprintf(stderr, "zandrel-probe: %s\n%s", error, kProbeUsage);
      return 2;
    case ProbeOptionOutcome::run:
      break;
  }

  Target target;
  if (!resolveTarget(config, target))
    return failStart("cannot resolve", config.host);
  sockaddr_storage local;
  socklen_t localLength = 0;
  const bool bindLocal = config.bindAddress != nullptr;
  if (bindLocal &&
      !readBindAddress(config.bindAddress, target.address.ss_family, local,
                       localLength))
    return failStart("bad bind address", config.bindAddress);
  const int probeSocket =
      openProbeSocket(target, bindLocal ? &local : nullptr, localLength);
  if (probeSocket < 0)
    return failStart(bindLocal ? "cannot bind" : "cannot open socket",
                     bindLocal ? config.bindAddress : "");
  // The probe's own socket stays unconnected so that a reply from another
  // address reaches it and is shown; a connected throwaway socket asks the
  // system at once whether the target can be reached at all.
  const int routeCheck =
      openProbeSocket(target, bindLocal ? &local : nullptr, localLength);
  if (routeCheck < 0 ||
      connect(routeCheck, reinterpret_cast<const sockaddr*>(&target.address),
              target.length) != 0)
    return failStart("cannot reach", config.host);
  close(routeCheck);

  printHeader(config, target);
  double nextSend = nowMs();
  double lastSend = nextSend;
  bool firstReply = true;
  uint32_t answered = 0;
  for (;;) {
    const double now = nowMs();
    if (tally.sent < config.count && now >= nextSend) {
      fillProbeDatagram(datagram, config.size, tally.sent);
      sentAt[tally.sent] = now;
      // A send that fails shows up as a lost datagram.
      sendto(probeSocket, datagram, config.size, 0,
             reinterpret_cast<const sockaddr*>(&target.address), target.length);
      ++tally.sent;
      lastSend = now;
      nextSend += config.intervalMs;
      continue;
    }
    const bool allSent = tally.sent == config.count;
    if (allSent && answered == tally.sent) break;
    const double deadline = allSent ? lastSend + config.timeoutMs : nextSend;
    if (allSent && now >= deadline) break;
    pollfd waiting = {probeSocket, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(deadline - now) + 1) <= 0) continue;
    sockaddr_storage source;
    socklen_t sourceLength = sizeof source;
    const ssize_t length =
        recvfrom(probeSocket, reply, sizeof reply, 0,
                 reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (length < 0) continue;
    const double arrived = nowMs();
    const auto size = static_cast<size_t>(length);
    double roundTrip = 0;
    if (size >= 4 && loadBigEndian32(reply) < tally.sent)
      roundTrip = arrived - sentAt[loadBigEndian32(reply)];
    const ReplyFacts facts = {reply, size, sameEndpoint(source, target.address),
                              roundTrip <= config.timeoutMs, roundTrip};
    const ReplyVerdict verdict = tallyReply(tally, config, facts);
    if (verdict.known && !verdict.duplicate) ++answered;
    if (verdict.known && !verdict.duplicate && verdict.otherAddress &&
        otherSourceText[0] == '\0') {
      formatAddress(source, otherSourceText, sizeof otherSourceText);
      otherSourcePort = endpointPort(source);
    }
    printReply(config, verdict, size, roundTrip, source, firstReply);
    firstReply = false;
  }
  printSummary(config);
  return allIntact(tally) ? 0 : 1;
}
