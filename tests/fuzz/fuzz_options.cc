// SPDX-License-Identifier: ISC
// Option reading over argument vectors built from the input: NUL-separated
// arguments. The outcome must be one of the known ones with its line, every
// "--port" value must read as strtoll would, clamped to 32 bits, and every
// argument read as an address must be what inet_addr or inet_pton make of
// it, and compare with itself and symmetrically with the others.
#include <arpa/inet.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "options.h"

namespace {

std::int32_t referenceDecimal(const char* text) {
  errno = 0;
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

// The reference reading: inet_pton for a text with ':' (before any '%'),
// inet_addr for everything else.
void checkAddress(const std::string& text) {
  const IpAddress address = readAddressText(text.c_str());
  const std::size_t zoneAt = text.find('%');
  const std::string literal = text.substr(0, zoneAt);
  in6_addr v6;
  const bool isIpv6 = text.find(':') != std::string::npos &&
                      inet_pton(AF_INET6, literal.c_str(), &v6) == 1;
  if (isIpv6) {
    if (address.family != AF_INET6 || std::memcmp(address.bytes, &v6, 16) != 0)
      std::abort();
    const char* zone =
        zoneAt == std::string::npos ? nullptr : text.c_str() + zoneAt + 1;
    if ((address.zone == nullptr) != (zone == nullptr)) std::abort();
    if (zone != nullptr && std::strcmp(address.zone, zone) != 0) std::abort();
  } else {
    if (address.family != AF_INET || address.zone != nullptr) std::abort();
    if (ipv4Value(address) != inet_addr(text.c_str())) std::abort();
  }
  if (!isSameHost(address, address)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::vector<std::string> arguments(1, "zandrel");
  std::string current;
  for (std::size_t i = 0; i < size && arguments.size() < 64; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  arguments.push_back(current);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(argument.c_str());

  ResponderConfig config;
  const OptionOutcome outcome =
      readOptions(static_cast<int>(argv.size()), argv.data(), config);
  const char* message = optionMessage(outcome);
  if ((outcome == OptionOutcome::run) != (message == nullptr)) std::abort();
  if (message != nullptr && message[std::strlen(message) - 1] != '\n')
    std::abort();
  if (config.plusCount < 0) std::abort();
  for (const std::string& argument : arguments) {
    if (readDecimal(argument.c_str()) != referenceDecimal(argument.c_str()))
      std::abort();
    checkAddress(argument);
  }
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const IpAddress a = readAddressText(arguments[i - 1].c_str());
    const IpAddress b = readAddressText(arguments[i].c_str());
    if (isSameHost(a, b) != isSameHost(b, a)) std::abort();
  }
  if (config.interfaceName != nullptr) {
    bool fromArguments = false;
    for (const char* argument : argv)
      fromArguments = fromArguments || argument == config.interfaceName;
    if (!fromArguments) std::abort();
  }
  return 0;
}
