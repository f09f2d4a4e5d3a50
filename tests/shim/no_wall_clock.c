// SPDX-License-Identifier: ISC
/* Takes from the responder, for the tests, what some systems lack:
 * preloaded, it refuses every kernel timestamp option when ZANDREL_NO_STAMPS
 * is set, and fails every read of the wall clock (CLOCK_REALTIME) when
 * ZANDREL_NO_WALL_CLOCK is set. Every other call goes to the C library.
 *
 * A 32-bit C library with 64-bit time has the calls under other names; both
 * are covered, and their arguments are passed on untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>

/* SO_TIMESTAMP and SO_TIMESTAMPNS, each in its 32-bit and 64-bit time form;
 * the numbers are the same on every architecture the tests run on. */
static const int kTimestampOptions[] = {29, 35, 63, 64};

typedef int (*SetsockoptCall)(int, int, int, const void*, socklen_t);
typedef int (*ClockCall)(clockid_t, void*);

static int isRefused(int level, int name) {
  if (getenv("ZANDREL_NO_STAMPS") == NULL || level != SOL_SOCKET) return 0;
  for (size_t i = 0; i < sizeof kTimestampOptions / sizeof *kTimestampOptions;
       ++i)
    if (name == kTimestampOptions[i]) return 1;
  return 0;
}

static int isClockFailed(clockid_t clock) {
  return clock == CLOCK_REALTIME && getenv("ZANDREL_NO_WALL_CLOCK") != NULL;
}

static int setsockoptThrough(const char* real, int fd, int level, int name,
                             const void* value, socklen_t length) {
  if (isRefused(level, name)) {
    errno = ENOPROTOOPT;
    return -1;
  }
  SetsockoptCall call;
  /* dlsym gives an object pointer; POSIX makes it the function's. */
  *(void**)&call = dlsym(RTLD_NEXT, real);
  return call(fd, level, name, value, length);
}

static int clockThrough(const char* real, clockid_t clock, void* now) {
  if (isClockFailed(clock)) {
    errno = EINVAL;
    return -1;
  }
  ClockCall call;
  *(void**)&call = dlsym(RTLD_NEXT, real);
  return call(clock, now);
}

int setsockopt(int fd, int level, int name, const void* value,
               socklen_t length) {
  return setsockoptThrough("setsockopt", fd, level, name, value, length);
}

int __setsockopt64(int fd, int level, int name, const void* value,
                   socklen_t length) {
  return setsockoptThrough("__setsockopt64", fd, level, name, value, length);
}

int clock_gettime(clockid_t clock, struct timespec* now) {
  return clockThrough("clock_gettime", clock, now);
}

int __clock_gettime64(clockid_t clock, void* now) {
  return clockThrough("__clock_gettime64", clock, now);
}
