// SPDX-License-Identifier: ISC
/* The benchmark's physical floor: an echo that never sleeps. It polls its
 * socket without blocking and sends each datagram back as it comes, so a
 * round trip through it is the kernel's and the loopback's alone, with no
 * wake-up in it. It takes a core while it runs; IPv4, the given port. */
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>

int main(int argc, char** argv) {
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
    perror("spinning echo");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  static char buffer[9216];
  for (;;) {
    struct sockaddr_in sender;
    socklen_t senderLength = sizeof sender;
    const ssize_t length =
        recvfrom(echoSocket, buffer, sizeof buffer, MSG_DONTWAIT,
                 (struct sockaddr*)&sender, &senderLength);
    if (length >= 0)
      sendto(echoSocket, buffer, (size_t)length, 0,
             (const struct sockaddr*)&sender, senderLength);
  }
}
