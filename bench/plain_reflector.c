// SPDX-License-Identifier: ISC
/* The benchmark's plain C reflector: a STAMP reply built in place with the
 * kernel's receive stamp as T2, the TTL the kernel read as the Ses-Sender
 * TTL and a clock read as T3, and nothing else (no checks, no lists, no
 * sessions, no reply source), so that the reflector's turnaround can be set
 * beside the least a reflector does. IPv4, the given port; runs until it
 * is ended. */
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

static void storeNtp(unsigned char* at, const struct timespec* moment) {
  const uint32_t seconds = (uint32_t)(moment->tv_sec + 2208988800LL);
  const uint32_t fraction =
      (uint32_t)(((uint64_t)moment->tv_nsec << 32) / 1000000000u);
  for (int i = 0; i < 4; ++i) {
    at[i] = (unsigned char)(seconds >> (24 - 8 * i));
    at[4 + i] = (unsigned char)(fraction >> (24 - 8 * i));
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  const int reflector = socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1;
  setsockopt(reflector, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  setsockopt(reflector, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
  struct sockaddr_in local = {0};
  local.sin_family = AF_INET;
  local.sin_port = htons((unsigned short)atoi(argv[1]));
  if (reflector < 0 ||
      bind(reflector, (const struct sockaddr*)&local, sizeof local) != 0) {
    perror("plain reflector");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  static unsigned char packet[9216];
  static unsigned char control[256];
  for (;;) {
    struct sockaddr_in sender;
    struct iovec payload = {packet, sizeof packet};
    struct msghdr message = {0};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = recvmsg(reflector, &message, 0);
    if (length < 14) continue;
    struct timespec received = {0};
    int ttl = 255;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c != NULL;
         c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS)
        memcpy(&received, CMSG_DATA(c), sizeof received);
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
        memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
    }
    memmove(packet + 24, packet, 14);
    memset(packet + 4, 0, 12);
    packet[13] = 1;
    storeNtp(packet + 16, &received);
    memset(packet + 38, 0, 6);
    packet[40] = (unsigned char)ttl;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    storeNtp(packet + 4, &now);
    sendto(reflector, packet, length < 44 ? 44 : (size_t)length, 0,
           (const struct sockaddr*)&sender, message.msg_namelen);
  }
}
