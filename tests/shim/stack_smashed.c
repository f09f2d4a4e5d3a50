// SPDX-License-Identifier: ISC
/* A stack-protector failure in the middle of the loop, long after the filter
 * is in, for the tests: preloaded, recvmsg takes the first datagram and then
 * fails the way a function whose canary was overwritten fails, through the
 * C library's __stack_chk_fail. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/types.h>

extern void __stack_chk_fail(void);

typedef ssize_t (*RecvmsgCall)(int, struct msghdr*, int);

static RecvmsgCall realRecvmsg;
static RecvmsgCall realRecvmsg64;

/* Looked up before the filter is in place: dlsym may call what it refuses.
 * A 32-bit glibc with 64-bit time has the call under a name of its own. */
__attribute__((constructor)) static void findRealCalls(void) {
  *(void**)&realRecvmsg = dlsym(RTLD_NEXT, "recvmsg");
  *(void**)&realRecvmsg64 = dlsym(RTLD_NEXT, "__recvmsg64");
}

static ssize_t failAfter(ssize_t received) {
  if (received >= 0) __stack_chk_fail();
  return received;
}

ssize_t recvmsg(int fd, struct msghdr* message, int flags) {
  return failAfter(realRecvmsg(fd, message, flags));
}

ssize_t __recvmsg64(int fd, struct msghdr* message, int flags) {
  return failAfter(realRecvmsg64(fd, message, flags));
}
