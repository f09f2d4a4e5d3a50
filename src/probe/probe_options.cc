// SPDX-License-Identifier: ISC
// Strict reading of the probe's options: every number whole and in range.
#include "probe_options.h"

#include <string.h>

#include "../decimal_text.h"

const char kProbeUsage[] =
    "usage: zandrel-probe [-4 | -6] [--port PORT] [--count N] [--size BYTES]\n"
    "                     [--interval MS] [--timeout MS] [--plus | --plus-us]\n"
    "                     [--bind ADDRESS] [--json] HOST\n"
    "       zandrel-probe -h | --help\n";

namespace {

bool readNumber(const char* text, uint32_t low, uint32_t high,
                uint32_t& value) {
  const DecimalReading reading =
      readDecimalText(text, nullptr, {false, false, high});
  if (!reading.hasDigits || *reading.end != '\0' || reading.tooLarge ||
      reading.magnitude < low)
    return false;
  value = reading.magnitude;
  return true;
}

struct NumberOption {
  const char* name;
  uint32_t low, high;
  uint32_t ProbeConfig::*field;
};

ProbeOptionOutcome refuse(const char** error, const char* reason) {
  *error = reason;
  return ProbeOptionOutcome::bad;
}

}  // namespace

ProbeOptionOutcome readProbeOptions(int argc, const char* const* argv,
                                    ProbeConfig& config, const char** error) {
  uint32_t port = config.port;
  const NumberOption numbers[] = {
      {"--count", 1, kMaxProbeCount, &ProbeConfig::count},
      {"--size", kMinPlainSize, kMaxProbeSize, &ProbeConfig::size},
      {"--interval", 0, 3600000, &ProbeConfig::intervalMs},
      {"--timeout", 1, 3600000, &ProbeConfig::timeoutMs},
  };
  bool plus = false;
  bool plusUs = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    const bool hasValue = i + 1 < argc;
    bool matched = false;
    for (const NumberOption& option : numbers) {
      if (strcmp(argument, option.name) != 0) continue;
      matched = true;
      if (!hasValue ||
          !readNumber(argv[++i], option.low, option.high, config.*option.field))
        return refuse(error, "bad or missing number");
    }
    if (matched) continue;
    if (strcmp(argument, "-h") == 0 || strcmp(argument, "--help") == 0) {
      return ProbeOptionOutcome::help;
    } else if (strcmp(argument, "--port") == 0) {
      if (!hasValue || !readNumber(argv[++i], 1, 65535, port))
        return refuse(error, "bad or missing port");
    } else if (strcmp(argument, "--bind") == 0) {
      if (!hasValue) return refuse(error, "missing address");
      config.bindAddress = argv[++i];
    } else if (strcmp(argument, "-4") == 0 || strcmp(argument, "-6") == 0) {
      const AddressFamily family =
          argument[1] == '4' ? AddressFamily::ipv4 : AddressFamily::ipv6;
      if (config.family != AddressFamily::any && config.family != family)
        return refuse(error, "-4 and -6 exclude each other");
      config.family = family;
    } else if (strcmp(argument, "--plus") == 0) {
      plus = true;
    } else if (strcmp(argument, "--plus-us") == 0) {
      plusUs = true;
    } else if (strcmp(argument, "--json") == 0) {
      config.json = true;
    } else if (argument[0] == '-' || config.host != nullptr) {
      return refuse(error, "unknown argument");
    } else {
      config.host = argument;
    }
  }
  config.port = static_cast<uint16_t>(port);
  // As with the responder, the microsecond form decides when both are given.
  if (plusUs)
    config.stamps = StampMode::microseconds;
  else if (plus)
    config.stamps = StampMode::seconds;
  if (config.host == nullptr) return refuse(error, "no host");
  if (config.stamps != StampMode::none && config.size < kMinPlusSize)
    return refuse(error, "plus mode needs at least 20 bytes");
  return ProbeOptionOutcome::run;
}
