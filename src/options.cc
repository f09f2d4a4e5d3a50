// SPDX-License-Identifier: ISC
// Reading of the command line: exact, case-sensitive options, each value
// taken from the next argument whatever it holds.
#include "options.h"

#include <stdio.h>
#include <string.h>

#include "decimal_text.h"

namespace {

// "help" counts only as the very first argument.
const char kUsageLine[] =
    "usage: Zandrel [--local LocalIP] [--port Port] [--src SourceIP] "
    "[--plus]\n";

// The options that take the next argument as their value: the setting the
// value fills, and the outcome when it is missing.
enum class Setting {
  localAddress,
  port,
  sourceFilter,
  interfaceName,
  userName
};

struct ValueOption {
  const char* name;
  Setting setting;
  OptionOutcome missing;
};

const ValueOption kValueOptions[] = {
    {"--local", Setting::localAddress, OptionOutcome::missingLocal},
    {"--port", Setting::port, OptionOutcome::missingPort},
    {"--src", Setting::sourceFilter, OptionOutcome::missingSource},
    {"--interface", Setting::interfaceName, OptionOutcome::missingInterface},
    {"--user", Setting::userName, OptionOutcome::missingUser},
};

void storeSetting(ResponderConfig& config, Setting setting, const char* value) {
  switch (setting) {
    case Setting::localAddress:
      config.localAddress = readAddressText(value);
      break;
    case Setting::port:
      config.portNumber = readDecimal(value);
      break;
    case Setting::sourceFilter:
      config.sourceFilter = readAddressText(value);
      break;
    case Setting::interfaceName:
      config.interfaceName = value;
      break;
    case Setting::userName:
      config.userName = value;
      break;
  }
}

}  // namespace

int32_t readDecimal(const char* text) {
  // One past INT32_MAX is the magnitude of INT32_MIN; a larger one stops at
  // the nearer limit.
  const DecimalReading reading =
      readDecimalText(text, nullptr, {true, true, 2147483648u});
  const int64_t magnitude = reading.magnitude;
  return static_cast<int32_t>(reading.negative         ? -magnitude
                              : magnitude > 2147483647 ? 2147483647
                                                       : magnitude);
}

OptionOutcome readOptions(int argc, const char* const* argv,
                          ResponderConfig& config) {
  if (argc > 1 && strcmp(argv[1], "help") == 0) return OptionOutcome::usage;
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    if (strcmp(option, "--plus") == 0) ++config.plusCount;
    if (strcmp(option, "--plus-us") == 0) config.plusMicros = true;
    if (strcmp(option, "--wait") == 0) config.waitForAddress = true;
    const ValueOption* taken = nullptr;
    for (const ValueOption& candidate : kValueOptions)
      if (strcmp(option, candidate.name) == 0) taken = &candidate;
    if (taken == nullptr) continue;
    if (i + 1 >= argc) return taken->missing;
    storeSetting(config, taken->setting, argv[++i]);
  }
  return OptionOutcome::run;
}

const char* optionMessage(OptionOutcome outcome) {
  switch (outcome) {
    case OptionOutcome::usage:
      return kUsageLine;
    case OptionOutcome::missingLocal:
      return "Please assign local IP address!\n";
    case OptionOutcome::missingPort:
      return "Please assign port number!\n";
    case OptionOutcome::missingSource:
      return "Please assign source IP address!\n";
    case OptionOutcome::missingInterface:
      return "Please assign interface name!\n";
    case OptionOutcome::missingUser:
      return "Please assign user name!\n";
    case OptionOutcome::run:
      break;
  }
  return nullptr;
}

bool parseOptions(int argc, const char* const* argv, ResponderConfig& config) {
  const char* message = optionMessage(readOptions(argc, argv, config));
  if (message == nullptr) return true;
  fputs(message, stdout);
  return false;
}
