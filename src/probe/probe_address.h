// SPDX-License-Identifier: ISC
// The probe's target and the sources its replies come from, IPv4 or IPv6.
#pragma once

#include <sys/socket.h>

#include <stddef.h>
#include <stdint.h>

#include "probe_options.h"

// The family to ask the resolver for.
int resolverFamily(AddressFamily family);

// Whether a reply's source is the target: same family, address and port.
bool sameEndpoint(const sockaddr_storage& source,
                  const sockaddr_storage& target);

// The numeric address text, without the port; "?" for another family or a
// text longer than size allows.
void formatAddress(const sockaddr_storage& address, char* out, size_t size);

// An IPv6 address as glibc's inet_ntop writes it, the same on every C
// library: RFC 5952's text (lower case, no leading zeros, the first longest
// run of two or more zero groups as "::"), with an IPv4-compatible or
// v4-mapped address ending in a dotted quad. out holds INET6_ADDRSTRLEN.
void formatIpv6(const uint8_t* bytes, char* out);

unsigned endpointPort(const sockaddr_storage& address);

// The local address to send from, read in the target's family, port 0;
// false when the text is no address of that family.
bool readBindAddress(const char* text, int family, sockaddr_storage& local,
                     socklen_t& length);

// False when the host's "%zone" is too long for an interface name and is no
// index: musl's resolver looks up the name of its first 15 characters,
// glibc's finds none, so such a host is not resolved at all.
bool zoneFitsInterfaceName(const char* host);
