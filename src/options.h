// SPDX-License-Identifier: ISC
// Command-line settings of the responder and the reading of them.
#pragma once

#include <stdint.h>

#include "ip_address.h"

struct ResponderConfig {
  IpAddress localAddress;  // 0.0.0.0 or :: is every address
  int32_t portNumber = 7;
  IpAddress sourceFilter;  // 0.0.0.0 or :: is every sender
  int32_t plusCount = 0;
  // Plus mode in microseconds with the reply failure count; decides over
  // plusCount when both are given.
  bool plusMicros = false;
  const char* interfaceName = nullptr;  // null: every interface
  const char* userName = nullptr;       // null: stay as started
  // An interface or local address that is not there yet is waited for
  // rather than failed on.
  bool waitForAddress = false;
};

enum class OptionOutcome {
  run,
  usage,
  missingLocal,
  missingPort,
  missingSource,
  missingInterface,
  missingUser
};

// Reads the argument vector into config without printing or exiting, so the
// whole decision can be tested in-process.
OptionOutcome readOptions(int argc, const char* const* argv,
                          ResponderConfig& config);

// The exact line printed for an outcome that stops the start, or null.
const char* optionMessage(OptionOutcome outcome);

// Reads the options; prints the outcome's line and returns false when the
// process must stop.
bool parseOptions(int argc, const char* const* argv, ResponderConfig& config);

// Decimal reading with the semantics of atoi on the 32-bit target: leading
// white space, an optional sign, digits; values beyond the signed 32-bit range
// saturate.
int32_t readDecimal(const char* text);

inline bool isPlusMode(const ResponderConfig& config) {
  return config.plusCount != 0 || config.plusMicros;
}
