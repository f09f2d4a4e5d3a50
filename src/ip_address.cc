// SPDX-License-Identifier: ISC
// Reading address texts and comparing addresses; no system calls.
#include "ip_address.h"

#include <arpa/inet.h>

#include <string.h>

#include "decimal_text.h"

namespace {

const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// The bytes that name the host, and their count: a v4-mapped IPv6 address
// stands for the IPv4 address it carries, which is how a dual-stack socket
// reports IPv4 senders.
const uint8_t* hostBytes(const IpAddress& address, size_t& size) {
  size = 4;
  if (address.family != AF_INET6) return address.bytes;
  if (memcmp(address.bytes, kMappedPrefix, sizeof kMappedPrefix) == 0)
    return address.bytes + sizeof kMappedPrefix;
  size = 16;
  return address.bytes;
}

// The value of a digit in the base, or -1 when it is none.
int digitValue(char c, uint32_t base) {
  const unsigned code = static_cast<unsigned char>(c);
  unsigned value = code - '0';
  // A letter of either case: setting 0x20 folds 'A' to 'a'.
  const unsigned letter = (code | 0x20u) - 'a';
  if (value > 9) value = letter < 6 ? letter + 10 : base;
  return value < base ? static_cast<int>(value) : -1;
}

// One part, in the base its prefix gives; "0x" without a hex digit after it
// is the number 0 followed by an 'x'. False when it exceeds 32 bits.
bool readIpv4Part(const char*& at, uint32_t& value) {
  uint32_t base = 10;
  if (*at == '0') {
    base = 8;
    ++at;
    if ((*at == 'x' || *at == 'X') && digitValue(at[1], 16) >= 0) {
      base = 16;
      ++at;
    }
  }
  value = 0;
  for (int digit; (digit = digitValue(*at, base)) >= 0; ++at) {
    const auto next = static_cast<uint32_t>(digit);
    if (value > (0xffffffffu - next) / base) return false;
    value = value * base + next;
  }
  return true;
}

// A dotted quad as the last 32 bits of an IPv6 text: four decimal bytes,
// without leading zeros, up to the end.
bool readEmbeddedIpv4(const char* at, const char* end, uint8_t* bytes) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (at == end || *at++ != '.')) return false;
    const DecimalReading reading =
        readDecimalText(at, end, {false, false, 255});
    if (!reading.hasDigits || reading.tooLarge ||
        (*at == '0' && reading.end - at > 1))
      return false;
    at = reading.end;
    bytes[part] = static_cast<uint8_t>(reading.magnitude);
  }
  return at == end;
}

bool readIpv6(const char* text, IpAddress& address) {
  const char* zone = strchr(text, '%');
  const size_t length =
      zone != nullptr ? static_cast<size_t>(zone - text) : strlen(text);
  if (!readIpv6Text(text, length, address.bytes)) return false;
  address.family = AF_INET6;
  address.zone = zone != nullptr ? zone + 1 : nullptr;
  return true;
}

}  // namespace

bool readIpv6Text(const char* text, size_t length, uint8_t* bytes) {
  const char* at = text;
  const char* const end = text + length;
  int count = 0;  // bytes read
  int gap = -1;   // where "::" stands, in bytes
  memset(bytes, 0, 16);
  if (end - at >= 2 && at[0] == ':' && at[1] == ':') {
    at += 2;
    gap = 0;
  }
  while (at != end) {
    const char* start = at;
    uint32_t value = 0;
    for (int digit; at != end && (digit = digitValue(*at, 16)) >= 0; ++at)
      value = value << 4 | static_cast<uint32_t>(digit);
    if (at != end && *at == '.') {
      if (count > 12 || !readEmbeddedIpv4(start, end, bytes + count))
        return false;
      count += 4;
      break;
    }
    if (at == start || at - start > 4 || count == 16) return false;
    bytes[count++] = static_cast<uint8_t>(value >> 8);
    bytes[count++] = static_cast<uint8_t>(value);
    if (at == end) break;
    if (*at++ != ':' || at == end) return false;
    if (*at == ':') {
      if (gap >= 0) return false;
      gap = count;
      ++at;
    }
  }
  // "::" stands for one zero group at least, and without it all eight are
  // written out.
  if (gap < 0) return count == 16;
  if (count == 16) return false;
  // The groups after it move to the end, last first, and zeros fill in.
  const int zeros = 16 - count;
  for (int i = count - 1; i >= gap; --i) bytes[i + zeros] = bytes[i];
  memset(bytes + gap, 0, static_cast<size_t>(zeros));
  return true;
}

bool readIpv4Text(const char* text, uint32_t& networkOrder) {
  uint32_t leading = 0;  // the parts before the last, one byte each
  uint32_t part = 0;
  int count = 0;
  const char* at = text;
  for (;;) {
    if (*at < '0' || *at > '9' || !readIpv4Part(at, part)) return false;
    ++count;
    if (*at != '.') break;
    if (count == 4 || part > 0xff) return false;
    leading = leading << 8 | part;
    ++at;
  }
  if (*at != '\0' && !isAsciiBlank(*at)) return false;
  // The last part fills the bytes the others left.
  if (count == 1) {
    networkOrder = htonl(part);
    return true;
  }
  const int lastBits = 8 * (5 - count);
  if ((part >> lastBits) != 0) return false;
  networkOrder = htonl(leading << lastBits | part);
  return true;
}

IpAddress ipv4Address(uint32_t networkOrder) {
  IpAddress address;
  memcpy(address.bytes, &networkOrder, 4);
  return address;
}

uint32_t ipv4Value(const IpAddress& address) {
  uint32_t value;
  memcpy(&value, address.bytes, 4);
  return value;
}

IpAddress readAddressText(const char* text) {
  IpAddress address;
  if (strchr(text, ':') != nullptr && readIpv6(text, address)) return address;
  // A text that cannot be read leaves 255.255.255.255, as the classic
  // conversion answers it.
  uint32_t networkOrder = 0xffffffffu;
  readIpv4Text(text, networkOrder);
  return ipv4Address(networkOrder);
}

bool isAnyAddress(const IpAddress& address) {
  const size_t size = address.family == AF_INET6 ? 16 : 4;
  for (size_t i = 0; i < size; ++i)
    if (address.bytes[i] != 0) return false;
  return true;
}

bool isSameHost(const IpAddress& a, const IpAddress& b) {
  size_t leftSize = 0, rightSize = 0;
  const uint8_t* left = hostBytes(a, leftSize);
  const uint8_t* right = hostBytes(b, rightSize);
  return leftSize == rightSize && memcmp(left, right, leftSize) == 0;
}

IpAddress addressOf(const SocketAddress& socketAddress) {
  IpAddress address;
  if (socketAddress.any.sa_family == AF_INET6) {
    address.family = AF_INET6;
    memcpy(address.bytes, &socketAddress.v6.sin6_addr, 16);
  } else {
    memcpy(address.bytes, &socketAddress.v4.sin_addr, 4);
  }
  return address;
}

uint16_t portOf(const SocketAddress& socketAddress) {
  return ntohs(socketAddress.any.sa_family == AF_INET6
                   ? socketAddress.v6.sin6_port
                   : socketAddress.v4.sin_port);
}
