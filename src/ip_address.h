// SPDX-License-Identifier: ISC
// Addresses as the command line gives them and as senders arrive: IPv4 or
// IPv6, each value knowing its family, and the test of a sender against the
// source filter.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <stddef.h>
#include <stdint.h>

struct IpAddress {
  sa_family_t family = AF_INET;
  // Network byte order; IPv4 uses the first four bytes only.
  uint8_t bytes[16] = {};
  // The "%zone" of a link-local text, or null; resolved when the socket is
  // opened, since a zone name needs the system.
  const char* zone = nullptr;
};

// A socket address of either family, as the socket calls take it.
union SocketAddress {
  sockaddr any;
  sockaddr_in v4;
  sockaddr_in6 v6;
};

IpAddress ipv4Address(uint32_t networkOrder);
uint32_t ipv4Value(const IpAddress& address);  // network byte order

// A numbers-and-dots text read by the classic rules, so every C library's
// build reads it alike: one to four parts, each decimal, octal after a
// leading 0 or hexadecimal after 0x; the last part fills the bytes left.
// The text ends at its end or at a blank after the last part. False for any
// other text.
bool readIpv4Text(const char* text, uint32_t& networkOrder);

// An IPv6 text of the given length, as RFC 4291 writes them: eight groups of
// one to four hex digits, one "::" for one or more zero groups, and a dotted
// quad for the last 32 bits. False for any other text, and then the bytes
// written are not the address.
bool readIpv6Text(const char* text, size_t length, uint8_t* bytes);

// A text without ':' is an IPv4 text, and one that is not becomes
// 255.255.255.255; a text with ':' is an IPv6 text with an optional "%zone",
// and one that is not is read as an IPv4 text as well.
IpAddress readAddressText(const char* text);

// 0.0.0.0 and :: both stand for every address.
bool isAnyAddress(const IpAddress& address);

// The same host: addresses only, an IPv4 address equal to its v4-mapped
// IPv6 form, zones ignored.
bool isSameHost(const IpAddress& a, const IpAddress& b);

// The address of a socket address of either family.
IpAddress addressOf(const SocketAddress& socketAddress);
uint16_t portOf(const SocketAddress& socketAddress);  // host order
