// SPDX-License-Identifier: ISC
// The reflector's options. Unlike the echo mode's atoi-like reading, every
// value is checked in full: a reflector answering other senders, ports or
// distances than configured would be worse than one that does not start.
#include "reflector_options.h"

#include <stdio.h>
#include <string.h>

#include "decimal_text.h"

namespace {

// Reads the reflector's arguments into a StampConfig and later tests senders against the lists in
// it. readStampOptions finds each option in a table and storeStampSetting parses its value; the
// first bad one ends the reading, and parseStampOptions prints why. isAddressAllowed and
// isPortAllowed then only read the config, and rely on readPrefix having turned v4-mapped prefixes
// into IPv4. After a false return the config may be partly filled and must not be used.
const char kPortAllowed[] = "a port from 1 to 65535";
const char kTtlAllowed[] = "a TTL from 1 to 255";
const char kPrefixAllowed[] =
    "an IPv4 or IPv6 address or ADDRESS/LENGTH, 32 at most";
const char kPortRangeAllowed[] =
    "a port N or N-M, 1 <= N <= M <= 65535, 32 at most";

// The echo mode's options that take the next argument, skipped with it so
// that its value is never read as one of these options.
const char* const kEchoValueOptions[] = {"--local", "--src", "--interface",
                                         "--user"};

// Digits only, at most limit, up to end (null: the NUL); the end of the
// digits goes to stop, or, without stop, they must end the text.
bool readBoundedDecimal(const char* text, uint32_t limit, uint32_t& value,
                        const char** stop = nullptr,
                        const char* end = nullptr) {
  const DecimalReading reading =
      readDecimalText(text, end, {false, false, limit});
  if (!reading.hasDigits || reading.tooLarge) return false;
  // Without stop the text must end here, so "80x" is refused rather than read as 80. The value is
  // written on success only.
  if (stop == nullptr && *reading.end != '\0') return false;
  if (stop != nullptr) *stop = reading.end;
  value = reading.magnitude;
  return true;
}

// Four decimal parts of 0 to 255 and nothing else: the classic reader's
// shorter forms would turn "10/8" into 0.0.0.10/8.
bool readDottedQuad(const char* text, size_t length, uint8_t* bytes) {
  const char* at = text;
  const char* end = text + length;
  for (int index = 0; index < 4; ++index) {
    uint32_t value;
    // The end is tested before each read because the text may go on with "/LENGTH", which is not
    // part of the address.
    if (at == end || !readBoundedDecimal(at, 255, value, &at, end))
      return false;
    bytes[index] = static_cast<uint8_t>(value);
    // "10/8" fails here: the address part is used up after 10, where a dot is due.
    if (index < 3 && (at == end || *at++ != '.')) return false;
  }
  // Refuses anything after the fourth part, such as "1.2.3.4.5".
  return at == end;
}

const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool isMapped(const IpAddress& address) {
  return address.family == AF_INET6 &&
         memcmp(address.bytes, kMappedPrefix, sizeof kMappedPrefix) == 0;
}

bool readPrefix(const char* text, AddressPrefix& prefix) {
  const char* slash = strchr(text, '/');
  const size_t length =
      slash != nullptr ? static_cast<size_t>(slash - text) : strlen(text);
  IpAddress& address = prefix.address;
  uint32_t bits;
  if (memchr(text, ':', length) != nullptr) {
    address.family = AF_INET6;
    if (!readIpv6Text(text, length, address.bytes)) return false;
    bits = 128;
  } else {
    address.family = AF_INET;
    if (!readDottedQuad(text, length, address.bytes)) return false;
    bits = 32;
  }
  // The same variable is the limit going in, 128 or 32, and the length coming out. Without a slash
  // it stays at the full width, so a bare address matches one host.
  if (slash != nullptr && !readBoundedDecimal(slash + 1, bits, bits))
    return false;
  prefix.length = static_cast<uint8_t>(bits);
  if (isMapped(address) && prefix.length >= 96) {
    memmove(address.bytes, address.bytes + 12, 4);
    memset(address.bytes + 4, 0, 12);
    address.family = AF_INET;
    prefix.length = static_cast<uint8_t>(prefix.length - 96);
  }
  return true;
}

bool readPortRange(const char* text, PortRange& range) {
  uint32_t first;
  uint32_t last;
  const char* end;
  // Reading stops at the first character that is no digit, which must be the end of the text or
  // the dash of a range.
  if (!readBoundedDecimal(text, 65535, first, &end) || first == 0) return false;
  if (*end == '\0') {
    // A single port is a range of one, so isPortAllowed needs no special case.
    last = first;
  } else if (*end != '-' || !readBoundedDecimal(end + 1, 65535, last) ||
             last < first) {
    return false;
  }
  range.first = static_cast<uint16_t>(first);
  range.last = static_cast<uint16_t>(last);
  return true;
}

// The options that take a value, and what each takes.
enum class StampSetting { port, maxTtl, allow, allowPorts };

struct StampValueOption {
  const char* name;
  StampSetting setting;
  const char* allowed;
};

const StampValueOption kStampValueOptions[] = {
    {"--port", StampSetting::port, kPortAllowed},
    {"--max-ttl", StampSetting::maxTtl, kTtlAllowed},
    {"--allow", StampSetting::allow, kPrefixAllowed},
    {"--allow-ports", StampSetting::allowPorts, kPortRangeAllowed},
};

bool storeStampSetting(StampConfig& config, StampSetting setting,
                       const char* value) {
  uint32_t number;
  switch (setting) {
    case StampSetting::port:
      if (!readBoundedDecimal(value, 65535, number) || number == 0)
        return false;
      // A repeated --port or --max-ttl replaces the earlier value, while a repeated --allow or
      // --allow-ports adds an entry.
      config.portNumber = static_cast<int32_t>(number);
      return true;
    case StampSetting::maxTtl:
      if (!readBoundedDecimal(value, 255, number) || number == 0) return false;
      config.maxTtl = static_cast<uint8_t>(number);
      return true;
    case StampSetting::allow:
      // The count is checked before the slot is taken, so a 33rd prefix is refused like a bad
      // value. The slot counts as used even if the parse fails.
      return config.allowedPrefixCount < kMaxAllowedPrefixes &&
             readPrefix(value,
                        config.allowedPrefixes[config.allowedPrefixCount++]);
    case StampSetting::allowPorts:
      return config.allowedPortCount < kMaxAllowedPortRanges &&
             readPortRange(value,
                           config.allowedPorts[config.allowedPortCount++]);
  }
  return false;
}

}  // namespace

bool isStampMode(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--stamp") == 0) return true;
  return false;
}

bool readStampOptions(int argc, const char* const* argv, StampConfig& config,
                      StampOptionProblem& problem) {
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    if (strcmp(option, "--stateful") == 0) config.stateful = true;
    if (strcmp(option, "--ptp") == 0) config.ptp = true;
    if (strcmp(option, "--local") == 0) config.localGiven = true;
    // option still points at the name after i moves on, so the skipped value is not compared with
    // the table below. In "--user --port", the second word is taken as the user's value.
    for (const char* echoOption : kEchoValueOptions)
      if (strcmp(option, echoOption) == 0 && i + 1 < argc) ++i;
    const StampValueOption* taken = nullptr;
    for (const StampValueOption& candidate : kStampValueOptions)
      if (strcmp(option, candidate.name) == 0) taken = &candidate;
    if (taken == nullptr) continue;
    // Filled before the value is tried, so it is also set after options that were accepted; it
    // means something only when false is returned.
    problem = {taken->name, i + 1 < argc ? argv[i + 1] : nullptr,
               taken->allowed};
    // The test for a next argument must come first, as storing reads it and moves i past it.
    if (i + 1 >= argc || !storeStampSetting(config, taken->setting, argv[++i]))
      return false;
  }
  return true;
}

void formatStampProblem(const char* invocationName,
                        const StampOptionProblem& problem, char* out,
                        size_t size) {
  // With the name "x", a missing port gives "x: --port needs a value: a port from 1 to 65535", and
  // a port of 0 gives "x: --port 0 is not allowed: a port from 1 to 65535".
  const char* const parts[] = {
      invocationName,
      ": ",
      problem.option,
      problem.value == nullptr ? " needs a value: " : " ",
      problem.value == nullptr ? "" : problem.value,
      problem.value == nullptr ? "" : " is not allowed: ",
      problem.allowed,
      "\n"};
  size_t length = 0;
  for (const char* part : parts)
    for (; *part != '\0' && length + 1 < size; ++part) out[length++] = *part;
  if (size != 0) out[length] = '\0';
}

bool parseStampOptions(int argc, const char* const* argv, StampConfig& config,
                       const char* invocationName) {
  StampOptionProblem problem;
  if (readStampOptions(argc, argv, config, problem)) return true;
  char line[512];
  formatStampProblem(invocationName, problem, line, sizeof line);
  fputs(line, stdout);
  return false;
}

bool isInPrefix(const AddressPrefix& prefix, const IpAddress& sender) {
  const uint8_t* bytes = sender.bytes;
  if (prefix.address.family == AF_INET) {
    // A mapped sender has its IPv4 octets after the 12 of the mapping, a plain IPv4 sender has
    // them at the front; from here both compare alike.
    if (isMapped(sender))
      bytes += 12;
    else if (sender.family != AF_INET)
      return false;
  } else if (sender.family != AF_INET6) {
    return false;
  }
  const size_t whole = prefix.length / 8u;
  if (memcmp(bytes, prefix.address.bytes, whole) != 0) return false;
  const unsigned rest = prefix.length % 8u;
  // Needed before the next octet is touched: a /128 has used all 16, and reading on would leave
  // the address. A /0 also ends here and matches its whole family.
  if (rest == 0) return true;
  const auto mask = static_cast<uint8_t>(0xffu << (8 - rest));
  return ((bytes[whole] ^ prefix.address.bytes[whole]) & mask) == 0;
}

bool isAddressAllowed(const StampConfig& config, const IpAddress& sender) {
  if (config.allowedPrefixCount == 0) return true;
  // One matching prefix is enough, so the order of the entries and any overlap between them do not
  // matter.
  for (size_t i = 0; i < config.allowedPrefixCount; ++i)
    if (isInPrefix(config.allowedPrefixes[i], sender)) return true;
  return false;
}

bool isPortAllowed(const StampConfig& config, uint16_t senderPort) {
  if (config.allowedPortCount == 0) return true;
  // Both ends of a range are included, so 5000-5010 lets 5000 and 5010 through.
  for (size_t i = 0; i < config.allowedPortCount; ++i)
    if (senderPort >= config.allowedPorts[i].first &&
        senderPort <= config.allowedPorts[i].last)
      return true;
  return false;
}
