// SPDX-License-Identifier: ISC
// rtnetlink's multicast groups tell of each new interface and address; a
// poll on them costs nothing while nothing changes.
#include "link_watch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string.h>

namespace {

// Also a message lost to a full receive queue is caught up with in time.
constexpr int kRetryMilliseconds = 10000;
// Without a watch, a try every few seconds: no busy loop either way.
constexpr unsigned kRetrySecondsUnwatched = 3;

char drainBuffer[8192];

}  // namespace

int openLinkWatch() {
  const int watch = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (watch < 0) return -1;
  sockaddr_nl groups;
  memset(&groups, 0, sizeof groups);
  groups.nl_family = AF_NETLINK;
  groups.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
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
  pollfd heard = {watch, POLLIN, 0};
  if (poll(&heard, 1, kRetryMilliseconds) <= 0) return;
  // What the messages say matters not: any change is worth another try.
  while (recv(watch, drainBuffer, sizeof drainBuffer, MSG_DONTWAIT) > 0) {
  }
}
