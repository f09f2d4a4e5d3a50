// The probe's target and the sources its replies come from, IPv4 or IPv6.
#pragma once

#include <sys/socket.h>

#include <stddef.h>

#include "probe_options.h"

// The family to ask the resolver for.
int resolverFamily(AddressFamily family);

// Whether a reply's source is the target: same family, address and port.
bool sameEndpoint(const sockaddr_storage& source,
                  const sockaddr_storage& target);

// The numeric address text, without the port; "?" for another family.
void formatAddress(const sockaddr_storage& address, char* out, size_t size);

unsigned endpointPort(const sockaddr_storage& address);

// The local address to send from, read in the target's family, port 0;
// false when the text is no address of that family.
bool readBindAddress(const char* text, int family, sockaddr_storage& local,
                     socklen_t& length);
