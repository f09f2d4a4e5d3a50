// SPDX-License-Identifier: ISC
// Command line of zandrel-probe, the client that tests a responder.
#pragma once

#include <stdint.h>

#include "../stamp_packet.h"

// Which stamps the responder is asked to have written: none, whole seconds,
// or TR-143's microseconds with the reply failure count.
enum class StampMode { none, seconds, microseconds };

// Which address family a host name is resolved to.
enum class AddressFamily { any, ipv4, ipv6 };

struct ProbeConfig {
  const char* host = nullptr;
  uint16_t port = 7;
  uint32_t count = 5;
  uint32_t size = 64;
  // Longer than the responder's one-second hold, so nothing queues there.
  uint32_t intervalMs = 1500;
  uint32_t timeoutMs = 3000;
  StampMode stamps = StampMode::none;
  AddressFamily family = AddressFamily::any;
  const char* bindAddress = nullptr;
  bool json = false;
  bool quiet = false;
  // The target answers at once: no hold to wait for, none to insist on.
  bool noHold = false;
  // A STAMP / TWAMP Light session-sender instead of the echo probe.
  bool stamp = false;
  bool ptp = false;  // the sender's stamps in PTP's format, not NTP's
};

constexpr uint32_t kMaxProbeCount = 10000;
constexpr uint32_t kMinPlainSize = 4;  // the client's sequence number
constexpr uint32_t kMinPlusSize = 20;  // and the responder's fields
constexpr uint32_t kMaxProbeSize = 65507;

enum class ProbeOptionOutcome { run, help, bad };

// What is wrong with a command line: the argument concerned, the value it
// was given (null when none), and what is allowed.
struct ProbeOptionError {
  const char* argument = "";
  const char* value = nullptr;
  const char* rule = "";
};

// Reads the options; on a bad command line returns bad and says why.
ProbeOptionOutcome readProbeOptions(int argc, const char* const* argv,
                                    ProbeConfig& config,
                                    ProbeOptionError& error);

// Whether replies queue at the responder: a paced one holds each datagram a
// second and answers one at a time.
bool repliesQueue(const ProbeConfig& config);

// The responder's hold that a reply waits out, in milliseconds: none when
// the target answers at once.
uint32_t holdMs(const ProbeConfig& config);

extern const char kProbeUsage[];
extern const char kProbeHelp[];
