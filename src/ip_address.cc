// Reading address texts and comparing addresses; no system calls.
#include "ip_address.h"

#include <arpa/inet.h>

#include <string.h>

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

bool readIpv6(const char* text, IpAddress& address) {
  const char* zone = strchr(text, '%');
  const size_t length =
      zone != nullptr ? static_cast<size_t>(zone - text) : strlen(text);
  char literal[INET6_ADDRSTRLEN];
  if (length >= sizeof literal) return false;
  memcpy(literal, text, length);
  literal[length] = '\0';
  if (inet_pton(AF_INET6, literal, address.bytes) != 1) return false;
  address.family = AF_INET6;
  address.zone = zone != nullptr ? zone + 1 : nullptr;
  return true;
}

}  // namespace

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
  // inet_addr turns a text it rejects into 255.255.255.255 (INADDR_NONE),
  // which is what an unparsable address must become.
  return ipv4Address(static_cast<uint32_t>(inet_addr(text)));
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
