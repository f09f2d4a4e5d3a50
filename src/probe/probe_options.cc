// Strict reading of the probe's options: every number whole and in range.
#include "probe_options.h"

#include <cstring>

const char kProbeUsage[] =
    "usage: zandrel-probe [--port PORT] [--count N] [--size BYTES] "
    "[--interval MS] [--timeout MS] [--plus] [--bind ADDRESS] [--json] HOST\n";

namespace {

bool readNumber(const char* text, std::uint32_t low, std::uint32_t high,
                std::uint32_t& value) {
  if (*text == '\0') return false;
  std::uint64_t number = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(*text - '0');
    if (number > high) return false;
  }
  if (number < low) return false;
  value = static_cast<std::uint32_t>(number);
  return true;
}

struct NumberOption {
  const char* name;
  std::uint32_t low, high;
  std::uint32_t ProbeConfig::*field;
};

}  // namespace

bool readProbeOptions(int argc, const char* const* argv, ProbeConfig& config,
                      const char** error) {
  std::uint32_t port = config.port;
  const NumberOption numbers[] = {
      {"--count", 1, kMaxProbeCount, &ProbeConfig::count},
      {"--size", kMinPlainSize, kMaxProbeSize, &ProbeConfig::size},
      {"--interval", 0, 3600000, &ProbeConfig::intervalMs},
      {"--timeout", 1, 3600000, &ProbeConfig::timeoutMs},
  };
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    const bool hasValue = i + 1 < argc;
    bool matched = false;
    for (const NumberOption& option : numbers) {
      if (std::strcmp(argument, option.name) != 0) continue;
      matched = true;
      if (!hasValue || !readNumber(argv[++i], option.low, option.high,
                                   config.*option.field)) {
        *error = "bad or missing number";
        return false;
      }
    }
    if (matched) continue;
    if (std::strcmp(argument, "--port") == 0) {
      if (!hasValue || !readNumber(argv[++i], 1, 65535, port)) {
        *error = "bad or missing port";
        return false;
      }
    } else if (std::strcmp(argument, "--bind") == 0) {
      if (!hasValue) {
        *error = "missing address";
        return false;
      }
      config.bindAddress = argv[++i];
    } else if (std::strcmp(argument, "--plus") == 0) {
      config.plus = true;
    } else if (std::strcmp(argument, "--json") == 0) {
      config.json = true;
    } else if (argument[0] == '-' || config.host != nullptr) {
      *error = "unknown argument";
      return false;
    } else {
      config.host = argument;
    }
  }
  config.port = static_cast<std::uint16_t>(port);
  if (config.host == nullptr) {
    *error = "no host";
    return false;
  }
  if (config.plus && config.size < kMinPlusSize) {
    *error = "plus mode needs at least 20 bytes";
    return false;
  }
  return true;
}
