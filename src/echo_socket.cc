// SPDX-License-Identifier: ISC
// Opening and binding the socket, blocking mode.
#include "echo_socket.h"

#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string.h>

#include "datagram_io.h"
#include "decimal_text.h"
#include "link_watch.h"
#include "message_text.h"

namespace {

// A zone names an interface, or gives its index in digits. A text too long
// to be an interface name names none: musl's lookup would find the
// interface named by its first 15 characters, glibc's none.
uint32_t zoneIndex(const char* zone) {
  if (zone == nullptr) return 0;
  const unsigned index = strlen(zone) < IFNAMSIZ ? if_nametoindex(zone) : 0;
  return index != 0 ? index : static_cast<uint32_t>(readDecimal(zone));
}

// An empty name would unbind and a long one would be cut to another name,
// so only a name that fits is handed on.
bool bindInterface(int echoSocket, const char* name) {
  const size_t length = strlen(name);
  if (length == 0 || length >= IFNAMSIZ) {
    errno = EINVAL;
    return false;
  }
  return setsockopt(echoSocket, SOL_SOCKET, SO_BINDTODEVICE, name,
                    static_cast<socklen_t>(length + 1)) == 0;
}

// What is not there yet: the interface, or the local address on it.
enum class Absent { nothing, interface, address };

// One attempt. With absent given, a missing interface or address closes the
// socket quietly and says which; every other failure prints its line.
int openOnce(const ResponderConfig& config, const char* invocationName,
             Absent* absent) {
  const sa_family_t family = config.localAddress.family;
  const int echoSocket = socket(family, SOCK_DGRAM, 0);
  if (echoSocket < 0) {
    printMessage(invocationName, ": cannot open socket \n");
    return -1;
  }
  if (config.interfaceName != nullptr &&
      !bindInterface(echoSocket, config.interfaceName)) {
    const int cause = errno;
    close(echoSocket);
    if (absent != nullptr && cause == ENODEV) {
      *absent = Absent::interface;
      return -1;
    }
    printMessage(invocationName, ": cannot bind interface ",
                 config.interfaceName, " \n");
    return -1;
  }
  requestDatagramDetails(echoSocket, family);
  // Only the low 16 bits of the parsed port are bound; -1 binds 65535.
  const auto port = htons(static_cast<uint16_t>(config.portNumber));
  SocketAddress local = {};
  socklen_t localLength = sizeof local.v4;
  if (family == AF_INET6) {
    // One socket for both families whatever the system's default.
    const int off = 0;
    setsockopt(echoSocket, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    local.v6.sin6_family = AF_INET6;
    local.v6.sin6_port = port;
    memcpy(&local.v6.sin6_addr, config.localAddress.bytes, 16);
    local.v6.sin6_scope_id = zoneIndex(config.localAddress.zone);
    localLength = sizeof local.v6;
  } else {
    local.v4.sin_family = AF_INET;
    local.v4.sin_port = port;
    local.v4.sin_addr.s_addr = ipv4Value(config.localAddress);
  }
  if (bind(echoSocket, &local.any, localLength) < 0) {
    const int cause = errno;
    close(echoSocket);
    // A tentative IPv6 address is refused the same way until its duplicate
    // detection ends.
    if (absent != nullptr && cause == EADDRNOTAVAIL) {
      *absent = Absent::address;
      return -1;
    }
    char number[12];
    *writeSigned(number, config.portNumber) = '\0';
    printMessage(invocationName, ": cannot bind port number ", number, " \n");
    return -1;
  }
  return echoSocket;
}

}  // namespace

int openEchoSocket(const ResponderConfig& config, const char* invocationName) {
  int watch = -1;
  bool waiting = false;
  for (;;) {
    Absent absent = Absent::nothing;
    const int echoSocket = openOnce(config, invocationName,
                                    config.waitForAddress ? &absent : nullptr);
    if (echoSocket >= 0 || absent == Absent::nothing) {
      if (watch >= 0) close(watch);
      return echoSocket;
    }
    if (waiting) {
      awaitLinkChange(watch);
      continue;
    }
    // Subscribed before the next attempt, so that nothing that comes between
    // the two is missed.
    watch = openLinkWatch();
    waiting = true;
    printMessage(invocationName, ": waiting for ",
                 absent == Absent::interface ? config.interfaceName
                                             : "its local address",
                 "\n");
  }
}
