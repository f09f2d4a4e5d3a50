// SPDX-License-Identifier: ISC
// The reflector's own command-line settings (--stamp and what only it
// reads) and the strict reading of them: a value out of range stops the
// start with one line naming the option, the value and what is allowed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ip_address.h"

// As many entries as the management model's 255-character lists can hold
// of the shortest texts, and a little more.
constexpr size_t kMaxAllowedPrefixes = 32;
constexpr size_t kMaxAllowedPortRanges = 32;

// An address and how many of its leading bits a sender must share; IPv4
// prefixes are kept as IPv4 (a v4-mapped IPv6 prefix of /96 or longer
// becomes one), so that they match the senders a dual-stack socket maps.
struct AddressPrefix {
  IpAddress address;
  uint8_t length = 0;
};

struct PortRange {
  uint16_t first = 0;
  uint16_t last = 0;
};

struct StampConfig {
  int32_t portNumber = 862;
  uint8_t maxTtl = 255;
  bool stateful = false;
  bool ptp = false;
  bool localGiven = false;  // else both families on one socket, if it can
  AddressPrefix allowedPrefixes[kMaxAllowedPrefixes];
  size_t allowedPrefixCount = 0;  // none: every sender
  PortRange allowedPorts[kMaxAllowedPortRanges];
  size_t allowedPortCount = 0;  // none: every port
};

// What stopped the reading: the option, its value (null when it had none)
// and a text of what the option takes.
struct StampOptionProblem {
  const char* option = nullptr;
  const char* value = nullptr;
  const char* allowed = nullptr;
};

// Whether --stamp is among the arguments.
bool isStampMode(int argc, const char* const* argv);

// Reads the reflector's options into config, skipping the echo mode's and
// every argument it does not know; false with problem filled at the first
// bad or missing value.
bool readStampOptions(int argc, const char* const* argv, StampConfig& config,
                      StampOptionProblem& problem);

// The line printed for a problem, with its newline, into out (cut to size,
// always terminated).
void formatStampProblem(const char* invocationName,
                        const StampOptionProblem& problem, char* out,
                        size_t size);

// Reads the options; prints the problem's line and returns false when the
// process must stop.
bool parseStampOptions(int argc, const char* const* argv, StampConfig& config,
                       const char* invocationName);

// Whether a sender's address lies in prefix (IPv4 senders in the v4-mapped
// form match IPv4 prefixes).
bool isInPrefix(const AddressPrefix& prefix, const IpAddress& sender);

// Whether a sender's address, and its port, pass their allowed lists; an
// empty list lets every one through.
bool isAddressAllowed(const StampConfig& config, const IpAddress& sender);
bool isPortAllowed(const StampConfig& config, uint16_t senderPort);
