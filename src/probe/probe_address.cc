// SPDX-License-Identifier: ISC
// Address reading and comparing for the probe, free of sockets so it can be
// tested with made-up addresses.
#include "probe_address.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <string.h>

// Turns socket addresses into text and back for the probe and compares endpoints, keeping no state
// between calls. formatAddress picks a writer by family, and the IPv6 writer shares the
// dotted-quad helper with the IPv4 path. The append helpers return the new end of the text without
// a NUL, so their caller must end it. A family that is neither IPv4 nor IPv6 gets a neutral
// answer: unspecified, false, "?" or port 0.
int resolverFamily(AddressFamily family) {
  switch (family) {
    case AddressFamily::ipv4:
      return AF_INET;
    case AddressFamily::ipv6:
      return AF_INET6;
    case AddressFamily::any:
      break;
  }
  return AF_UNSPEC;
}

// Compares field by field, since the storage beyond the family's own structure need not match. The
// ports stay in network order on both sides, and an IPv6 scope id plays no part.
bool sameEndpoint(const sockaddr_storage& source,
                  const sockaddr_storage& target) {
  if (source.ss_family != target.ss_family) return false;
  if (source.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(source);
    const auto& b = reinterpret_cast<const sockaddr_in&>(target);
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
  }
  if (source.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(source);
    const auto& b = reinterpret_cast<const sockaddr_in6&>(target);
    return a.sin6_port == b.sin6_port &&
           memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
  }
  return false;
}

namespace {

char* appendHexGroup(char* at, unsigned group) {
  const char kHex[] = "0123456789abcdef";
  // Testing the whole shifted value drops leading zeros but keeps inner ones: 0x0db8 gives "db8",
  // 0x1001 gives "1001". Shift 0 always writes, so a zero group gives "0".
  for (int shift = 12; shift >= 0; shift -= 4)
    if ((group >> shift) != 0 || shift == 0)
      *at++ = kHex[(group >> shift) & 0xf];
  return at;
}

char* appendDottedQuad(char* at, const uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) {
    const unsigned value = bytes[i];
    if (i > 0) *at++ = '.';
    if (value >= 100) *at++ = static_cast<char>('0' + value / 100);
    // Tests the value, not the digit, so 207 keeps its middle zero.
    if (value >= 10) *at++ = static_cast<char>('0' + value / 10 % 10);
    *at++ = static_cast<char>('0' + value % 10);
  }
  return at;
}

}  // namespace

void formatIpv6(const uint8_t* bytes, char* out) {
  unsigned groups[8];
  for (int i = 0; i < 8; ++i)
    groups[i] = static_cast<unsigned>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  // The first longest run of two or more zero groups.
  int runStart = -1, runLength = 1;
  // Starting runLength at 1 rules out a lone zero group, and the strict comparison keeps the
  // earlier of two equal runs: in 2001:db8:0:0:1:0:0:1 the run at group 2 wins.
  for (int i = 0, length = 0; i < 8; ++i) {
    length = groups[i] == 0 ? length + 1 : 0;
    if (length > runLength) {
      runLength = length;
      runStart = i + 1 - length;
    }
  }
  char* at = out;
  for (int i = 0; i < 8; ++i) {
    // Only the first colon of "::"; the second comes from the next group's separator, or after the
    // loop when the run reaches group 7.
    if (i == runStart) *at++ = ':';
    if (runStart >= 0 && i >= runStart && i < runStart + runLength) continue;
    if (i > 0) *at++ = ':';
    // An IPv4 address kept in IPv6, compatible or mapped, ends dotted.
    if (i == 6 && runStart == 0 &&
        (runLength == 6 || (runLength == 5 && groups[5] == 0xffff))) {
      // These four bytes cover groups 6 and 7, hence the break. ::1 never gets here, as its run of
      // seven skips group 6.
      at = appendDottedQuad(at, bytes + 12);
      break;
    }
    at = appendHexGroup(at, groups[i]);
  }
  if (runStart >= 0 && runStart + runLength == 8) *at++ = ':';
  *at = '\0';
}

void formatAddress(const sockaddr_storage& address, char* out, size_t size) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    *appendDottedQuad(text, reinterpret_cast<const uint8_t*>(&v4.sin_addr)) =
        '\0';
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    formatIpv6(v6.sin6_addr.s6_addr, text);
  }
  // Strictly less, to leave room for the NUL; a longer text is replaced whole, never cut short.
  const size_t length = strlen(text);
  if (length < size)
    memcpy(out, text, length + 1);
  else
    strncpy(out, "?", size);
}

unsigned endpointPort(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

bool readBindAddress(const char* text, int family, sockaddr_storage& local,
                     socklen_t& length) {
  // Zeroing also leaves the port 0, so bind picks a free one.
  memset(&local, 0, sizeof local);
  if (family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(local);
    in.sin_family = AF_INET;
    length = sizeof in;
    return inet_pton(AF_INET, text, &in.sin_addr) == 1;
  }
  if (family == AF_INET6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(local);
    in6.sin6_family = AF_INET6;
    length = sizeof in6;
    return inet_pton(AF_INET6, text, &in6.sin6_addr) == 1;
  }
  return false;
}

bool zoneFitsInterfaceName(const char* host) {
  const char* zone = strchr(host, '%');
  // IFNAMSIZ counts the NUL, so 15 characters still pass. The increment steps over the '%',
  // leaving the digit check to start at the zone itself.
  if (zone == nullptr || strlen(++zone) < IFNAMSIZ) return true;
  for (; *zone != '\0'; ++zone)
    if (*zone < '0' || *zone > '9') return false;
  return true;
}
