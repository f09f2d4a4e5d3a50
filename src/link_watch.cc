// SPDX-License-Identifier: ISC
// rtnetlink's multicast groups tell of each new interface and address; a
// read that blocks on them costs nothing while nothing changes.
#include "link_watch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <stdint.h>
#include <string.h>

namespace {

// The kernel's netlink ABI, fixed since Linux 2.2, spelled out here since
// a static build's C library need not ship the kernel's headers.
constexpr int kNetlinkRoute = 0;
constexpr uint32_t kLinkGroup = 0x1, kIpv4AddressGroup = 0x10,
                   kIpv6AddressGroup = 0x100;
struct NetlinkAddress {
  sa_family_t family;
  unsigned short pad;
  uint32_t portId;
  uint32_t groups;
};

// Without a watch, a try every few seconds: no busy loop either way.
constexpr unsigned kRetrySecondsUnwatched = 3;

char messageBuffer[8192];

}  // namespace

int openLinkWatch() {
  const int watch = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, kNetlinkRoute);
  if (watch < 0) return -1;
  NetlinkAddress groups;
  memset(&groups, 0, sizeof groups);
  groups.family = AF_NETLINK;
  groups.groups = kLinkGroup | kIpv4AddressGroup | kIpv6AddressGroup;
  if (bind(watch, reinterpret_cast<sockaddr*>(&groups), sizeof groups) < 0) {
    close(watch);
    return -1;
  }
  return watch;
}

void awaitLinkChange(int watch) {
  if (watch < 0) {
    sleep(kRetrySecondsUnwatched);
    return;
  }
  // What a message says matters not: any change is worth another try, and
  // each one read is one try. Messages lost to a full queue are not missed:
  // the read reports the loss at once, which is another try too.
  iovec part = {messageBuffer, sizeof messageBuffer};
  msghdr message;
  memset(&message, 0, sizeof message);
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  recvmsg(watch, &message, 0);
}
