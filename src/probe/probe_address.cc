// Address reading and comparing for the probe, free of sockets so it can be
// tested with made-up addresses.
#include "probe_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string.h>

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

void formatAddress(const sockaddr_storage& address, char* out, size_t size) {
  const void* bytes = nullptr;
  if (address.ss_family == AF_INET)
    bytes = &reinterpret_cast<const sockaddr_in&>(address).sin_addr;
  else if (address.ss_family == AF_INET6)
    bytes = &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  if (bytes == nullptr || inet_ntop(address.ss_family, bytes, out,
                                    static_cast<socklen_t>(size)) == nullptr)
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
