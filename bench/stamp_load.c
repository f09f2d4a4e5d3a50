// SPDX-License-Identifier: ISC
/* The benchmark's session-sender, in C so that the sender is never what a
 * figure measures. Two modes, each printing one JSON object:
 *   stamp_load latency PORT COUNT LENGTH
 *     one packet at a time to 127.0.0.1:PORT: T1 read before the send, T4
 *     the kernel's receive stamp of the reply; the round trips T4 - T1 and
 *     the reflector's turnarounds T3 - T2 in nanoseconds;
 *   stamp_load load PORT RATE SECONDS SENDERS LENGTH
 *     RATE packets a second for SECONDS from SENDERS sockets in turn, each
 *     socket's replies read when its turn comes and at the end; the counts
 *     sent and received. */
#include <errno.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static int64_t nanoseconds(const struct timespec* moment) {
  return (int64_t)moment->tv_sec * 1000000000 + moment->tv_nsec;
}

static int64_t now(void) {
  struct timespec moment;
  clock_gettime(CLOCK_REALTIME, &moment);
  return nanoseconds(&moment);
}

static uint64_t load64(const unsigned char* at) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | at[i];
  return value;
}

// An NTP timestamp as nanoseconds since 1970.
static int64_t ntpNanoseconds(uint64_t ntp) {
  const int64_t seconds = (int64_t)(ntp >> 32) - 2208988800LL;
  return seconds * 1000000000 +
         (int64_t)(((ntp & 0xffffffffu) * 1000000000u) >> 32);
}

static void storeNtp(unsigned char* at, int64_t ns) {
  const uint32_t seconds = (uint32_t)(ns / 1000000000 + 2208988800LL);
  const uint32_t fraction =
      (uint32_t)(((uint64_t)(ns % 1000000000) << 32) / 1000000000u);
  for (int i = 0; i < 4; ++i) {
    at[i] = (unsigned char)(seconds >> (24 - 8 * i));
    at[4 + i] = (unsigned char)(fraction >> (24 - 8 * i));
  }
}

static int openSender(void) {
  const int sender = socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1;
  setsockopt(sender, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  // Room for every reply between two turns of a socket, so that a loss
  // counted is the reflector's, not the sender's.
  const int room = 4 << 20;
  setsockopt(sender, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  struct sockaddr_in local = {0};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (sender < 0 || bind(sender, (struct sockaddr*)&local, sizeof local)) {
    perror("sender");
    exit(1);
  }
  return sender;
}

static struct sockaddr_in target;

static void packetFor(unsigned char* packet, size_t length, uint32_t sequence,
                      int64_t t1) {
  memset(packet, 0, length);
  for (int i = 0; i < 4; ++i)
    packet[i] = (unsigned char)(sequence >> (24 - 8 * i));
  storeNtp(packet + 4, t1);
  packet[13] = 1;
}

static int latency(int count, size_t length) {
  const int sender = openSender();
  static unsigned char packet[9216], reply[9216], control[256];
  struct timeval wait = {1, 0};
  setsockopt(sender, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  int lost = 0;
  printf("{\"rtt\": [");
  static int64_t turnarounds[1000000];
  int answered = 0;
  for (int index = 0; index < count; ++index) {
    const int64_t t1 = now();
    packetFor(packet, length, (uint32_t)index, t1);
    sendto(sender, packet, length, 0, (struct sockaddr*)&target, sizeof target);
    struct iovec payload = {reply, sizeof reply};
    struct msghdr message = {0};
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(sender, &message, 0);
    if (got < 44) {
      ++lost;
      continue;
    }
    int64_t t4 = 0;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c != NULL;
         c = CMSG_NXTHDR(&message, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        struct timespec stamp;
        memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        t4 = nanoseconds(&stamp);
      }
    printf("%s%lld", answered ? ", " : "", (long long)(t4 - t1));
    turnarounds[answered++] =
        ntpNanoseconds(load64(reply + 4)) - ntpNanoseconds(load64(reply + 16));
    usleep(200);
  }
  printf("], \"turnaround\": [");
  for (int i = 0; i < answered; ++i)
    printf("%s%lld", i ? ", " : "", (long long)turnarounds[i]);
  printf("], \"lost\": %d}\n", lost);
  return 0;
}

static int drain(int sender, unsigned char* reply) {
  int got = 0;
  while (recv(sender, reply, 9216, MSG_DONTWAIT) >= 0) ++got;
  return got;
}

static int load(long rate, long seconds, int senders, size_t length) {
  struct rlimit files = {(rlim_t)senders + 64, (rlim_t)senders + 64};
  setrlimit(RLIMIT_NOFILE, &files);
  int* sockets = calloc((size_t)senders, sizeof *sockets);
  for (int i = 0; i < senders; ++i) sockets[i] = openSender();
  static unsigned char packet[9216], reply[9216];
  const long total = rate * seconds;
  long received = 0, sent = 0, refused = 0;
  const int64_t start = now();
  for (long index = 0; index < total; ++index) {
    const int64_t due = start + index * 1000000000LL / rate;
    while (now() < due) {
    }
    const int sender = sockets[index % senders];
    packetFor(packet, length, (uint32_t)index, now());
    if (sendto(sender, packet, length, 0, (struct sockaddr*)&target,
               sizeof target) < 0)
      ++refused;
    else
      ++sent;
    received += drain(sender, reply);
  }
  const int64_t end = now();
  usleep(500000);
  for (int i = 0; i < senders; ++i) received += drain(sockets[i], reply);
  printf(
      "{\"sent\": %ld, \"received\": %ld, \"refused\": %ld, "
      "\"seconds\": %.3f}\n",
      sent, received, refused, (double)(end - start) / 1e9);
  return 0;
}

int main(int argc, char** argv) {
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (argc == 5 && strcmp(argv[1], "latency") == 0) {
    target.sin_port = htons((unsigned short)atoi(argv[2]));
    return latency(atoi(argv[3]), (size_t)atoi(argv[4]));
  }
  if (argc == 7 && strcmp(argv[1], "load") == 0) {
    target.sin_port = htons((unsigned short)atoi(argv[2]));
    return load(atol(argv[3]), atol(argv[4]), atoi(argv[5]),
                (size_t)atoi(argv[6]));
  }
  fprintf(stderr,
          "usage: %s latency PORT COUNT LENGTH | load PORT RATE SECONDS "
          "SENDERS LENGTH\n",
          argv[0]);
  return 2;
}
