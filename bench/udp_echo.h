// SPDX-License-Identifier: ISC
/* The benchmark's echoes: IPv4 on the port of argv[1], "ready" once bound,
 * then each datagram sent back as it comes, until the echo is ended. The
 * receive flags alone tell a sleeping echo from a spinning one. */
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>

static int runEcho(int argc, char** argv, const char* name, int receiveFlags) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  const int echoSocket = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in local = {0};
  local.sin_family = AF_INET;
  local.sin_port = htons((unsigned short)atoi(argv[1]));
  if (echoSocket < 0 ||
      bind(echoSocket, (const struct sockaddr*)&local, sizeof local) != 0) {
    perror(name);
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  static char buffer[65536];
  for (;;) {
    struct sockaddr_in sender;
    socklen_t senderLength = sizeof sender;
    const ssize_t length =
        recvfrom(echoSocket, buffer, sizeof buffer, receiveFlags,
                 (struct sockaddr*)&sender, &senderLength);
    if (length >= 0)
      sendto(echoSocket, buffer, (size_t)length, 0,
             (const struct sockaddr*)&sender, senderLength);
  }
}
