// zandrel-probe: sends numbered datagrams to an echo responder and reports
// what came back, how late, and what a plus-mode responder stamped into it.
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "probe_options.h"
#include "probe_tally.h"

namespace {

char outputBuffer[BUFSIZ];
std::uint8_t datagram[kMaxProbeSize];
std::uint8_t reply[kMaxProbeSize + 1];
double sentAt[kMaxProbeCount];
ProbeTally tally;

double nowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 +
         static_cast<double>(now.tv_nsec) / 1e6;
}

// The host text as a JSON string: quotes, backslashes and control bytes
// escaped.
void printJsonString(const char* text) {
  std::putchar('"');
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
       *at != 0; ++at) {
    if (*at == '"' || *at == '\\')
      std::printf("\\%c", *at);
    else if (*at < 0x20)
      std::printf("\\u%04x", *at);
    else
      std::putchar(*at);
  }
  std::putchar('"');
}

const char* jsonBool(bool value) {
  return value ? "true" : "false";
}

void printReply(const ProbeConfig& config, const ReplyVerdict& verdict,
                std::size_t length, double roundTripMs, bool first) {
  const bool stamped = config.plus && verdict.known && length >= 16;
  const PlusFields fields = stamped ? readPlusFields(reply) : PlusFields{};
  const auto hold =
      static_cast<std::int32_t>(fields.replyTime - fields.receiveTime);
  if (config.json) {
    std::printf("%s{", first ? "" : ",");
    if (verdict.known)
      std::printf("\"seq\":%u,\"rtt_ms\":%.3f,", verdict.sequence, roundTripMs);
    else
      std::printf("\"seq\":null,");
    std::printf(
        "\"bytes\":%zu,\"duplicate\":%s,\"reordered\":%s,\"corrupted\":%s,"
        "\"late\":%s",
        length, jsonBool(verdict.duplicate), jsonBool(verdict.reordered),
        jsonBool(verdict.corrupted), jsonBool(verdict.late));
    if (stamped)
      std::printf(
          ",\"responder_seq\":%u,\"receive_time\":%u,\"reply_time\":%u,"
          "\"hold_s\":%d",
          fields.responderSequence, fields.receiveTime, fields.replyTime, hold);
    std::printf("}");
    return;
  }
  if (!verdict.known) {
    std::printf("reply of %zu bytes from no datagram sent\n", length);
    return;
  }
  std::printf("seq=%u bytes=%zu rtt=%.3f ms", verdict.sequence, length,
              roundTripMs);
  if (stamped)
    std::printf(" resp_seq=%u recv=%u reply=%u hold=%d s",
                fields.responderSequence, fields.receiveTime, fields.replyTime,
                hold);
  std::printf("%s%s%s%s\n", verdict.duplicate ? " DUPLICATE" : "",
              verdict.reordered ? " REORDERED" : "",
              verdict.corrupted ? " CORRUPTED" : "",
              verdict.late ? " LATE" : "");
}

void printSummary(const ProbeConfig& config) {
  const RoundTripSummary trips = summarizeRoundTrips(tally);
  if (config.json) {
    std::printf(
        "],\"summary\":{\"sent\":%u,\"received\":%u,\"lost\":%u,"
        "\"duplicated\":%u,\"reordered\":%u,\"corrupted\":%u,\"late\":%u,"
        "\"rtt_ms\":{\"min\":%.3f,\"median\":%.3f,\"max\":%.3f}}}\n",
        tally.sent, tally.received, lostCount(tally), tally.duplicated,
        tally.reordered, tally.corrupted, tally.late, trips.minimum,
        trips.median, trips.maximum);
    return;
  }
  std::printf("--- %s port %u ---\n", config.host, config.port);
  std::printf(
      "%u sent, %u received, %u lost, %u duplicated, %u reordered, "
      "%u corrupted, %u late\n",
      tally.sent, tally.received, lostCount(tally), tally.duplicated,
      tally.reordered, tally.corrupted, tally.late);
  std::printf("round trip min/median/max = %.3f/%.3f/%.3f ms\n", trips.minimum,
              trips.median, trips.maximum);
}

int failStart(const char* what, const char* detail) {
  std::fprintf(stderr, "zandrel-probe: %s %s\n", what, detail);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, outputBuffer, _IOLBF, sizeof outputBuffer);
  ProbeConfig config;
  const char* error = "";
  if (!readProbeOptions(argc, argv, config, &error)) {
    std::fprintf(stderr, "zandrel-probe: %s\n%s", error, kProbeUsage);
    return 2;
  }

  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(config.host, nullptr, &hints, &found) != 0)
    return failStart("cannot resolve", config.host);
  sockaddr_in target;
  std::memcpy(&target, found->ai_addr, sizeof target);
  freeaddrinfo(found);
  target.sin_port = htons(config.port);

  const int probeSocket = socket(AF_INET, SOCK_DGRAM, 0);
  if (probeSocket < 0) return failStart("cannot open socket", "");
  if (config.bindAddress != nullptr) {
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, config.bindAddress, &local.sin_addr) != 1)
      return failStart("bad bind address", config.bindAddress);
    if (bind(probeSocket, reinterpret_cast<sockaddr*>(&local), sizeof local))
      return failStart("cannot bind", config.bindAddress);
  }
  // Connected, so only the responder's replies reach us.
  if (connect(probeSocket, reinterpret_cast<sockaddr*>(&target),
              sizeof target) != 0)
    return failStart("cannot reach", config.host);

  if (config.json) {
    std::printf("{\"host\":");
    printJsonString(config.host);
    std::printf(
        ",\"port\":%u,\"count\":%u,\"size\":%u,\"plus\":%s,\"replies\":[",
        config.port, config.count, config.size, jsonBool(config.plus));
  } else {
    std::printf("PROBE %s port %u: %u datagrams of %u bytes%s\n", config.host,
                config.port, config.count, config.size,
                config.plus ? ", plus mode" : "");
  }

  double nextSend = nowMs();
  double lastSend = nextSend;
  bool firstReply = true;
  for (;;) {
    const double now = nowMs();
    if (tally.sent < config.count && now >= nextSend) {
      fillProbeDatagram(datagram, config.size, tally.sent);
      sentAt[tally.sent] = now;
      // A send that fails shows up as a lost datagram.
      send(probeSocket, datagram, config.size, 0);
      ++tally.sent;
      lastSend = now;
      nextSend += config.intervalMs;
      continue;
    }
    const bool allSent = tally.sent == config.count;
    const std::uint32_t answered = tally.received + tally.late;
    if (allSent && answered == tally.sent) break;
    const double deadline = allSent ? lastSend + config.timeoutMs : nextSend;
    if (allSent && now >= deadline) break;
    pollfd waiting = {probeSocket, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(deadline - now) + 1) <= 0) continue;
    const ssize_t length = recv(probeSocket, reply, sizeof reply, 0);
    if (length < 0) continue;  // e.g. refused by an ICMP error: a loss
    const double arrived = nowMs();
    const auto size = static_cast<std::size_t>(length);
    double roundTrip = 0;
    if (size >= 4 && loadBigEndian32(reply) < tally.sent)
      roundTrip = arrived - sentAt[loadBigEndian32(reply)];
    const ReplyVerdict verdict = tallyReply(
        tally, config, reply, size, roundTrip <= config.timeoutMs, roundTrip);
    printReply(config, verdict, size, roundTrip, firstReply);
    firstReply = false;
  }
  printSummary(config);
  return allIntact(tally) ? 0 : 1;
}
