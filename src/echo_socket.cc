// Opening and binding the socket; no socket options, blocking mode.
#include "echo_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

int openEchoSocket(const ResponderConfig& config, const char* invocationName) {
  const int echoSocket = socket(AF_INET, SOCK_DGRAM, 0);
  if (echoSocket < 0) {
    std::printf("%s: cannot open socket \n", invocationName);
    return -1;
  }
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  // Only the low 16 bits of the parsed port are bound; -1 binds 65535.
  local.sin_port = htons(static_cast<std::uint16_t>(config.portNumber));
  local.sin_addr.s_addr = config.localAddress;
  if (bind(echoSocket, reinterpret_cast<const sockaddr*>(&local),
           sizeof local) < 0) {
    std::printf("%s: cannot bind port number %d \n", invocationName,
                config.portNumber);
    return -1;
  }
  return echoSocket;
}
