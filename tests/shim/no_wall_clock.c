// SPDX-License-Identifier: ISC
/* Takes from the responder, for the tests, what some systems lack;
 * preloaded, each variable set takes one thing:
 *   ZANDREL_NO_STAMPS      every kernel timestamp option is refused
 *   ZANDREL_NO_STAMPS64    the 64-bit time forms of the timestamp and
 *                          time-out options are refused, as by a kernel
 *                          before 5.1 under a C library that does not ask
 *                          again with the old forms
 *   ZANDREL_NO_WALL_CLOCK  every read of the wall clock (CLOCK_REALTIME)
 *                          fails, through the C library and the raw calls
 *   ZANDREL_NO_LIBC_CLOCK  the C library's clock_gettime fails for every
 *                          clock; the raw calls still answer
 *   ZANDREL_NO_CLOCK       no clock can be read at all
 *   ZANDREL_CALL_ORDER     a file that gets one line per timestamp option
 *                          asked for ("option N") and per raw clock call
 *                          ("clock_gettime64", "clock_gettime"), in the
 *                          order they are made, after a first line that
 *                          says whether the system has the 64-bit time
 *                          call ("time64 yes" or "time64 no")
 * Every other call goes to the C library.
 *
 * A 32-bit C library with 64-bit time has the calls under other names; both
 * are covered, and their arguments are passed on untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* SO_TIMESTAMP and SO_TIMESTAMPNS in their 32-bit time form, then the
 * 64-bit forms of SO_TIMESTAMP, SO_TIMESTAMPNS, SO_TIMESTAMPING,
 * SO_RCVTIMEO and SO_SNDTIMEO; the numbers are the same on every
 * architecture the tests run on. */
static const int kOldStampOptions[] = {29, 35};
static const int kNewOptionsFirst = 63, kNewOptionsLast = 67;

typedef int (*SetsockoptCall)(int, int, int, const void*, socklen_t);
typedef int (*ClockCall)(clockid_t, void*);
typedef long (*SyscallCall)(long, long, long, long, long, long, long);

static int isSet(const char* name) {
  return getenv(name) != NULL;
}

/* Opened before the responder confines its calls; write stays allowed. */
static int orderFile = -1;

static void record(const char* line) {
  if (orderFile < 0) return;
  if (write(orderFile, line, strlen(line)) < 0) {
    /* A lost line shows as a wrong order in the test. */
  }
}

__attribute__((constructor)) static void openOrderFile(void) {
  const char* path = getenv("ZANDREL_CALL_ORDER");
  if (path == NULL) return;
  orderFile = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
#ifdef SYS_clock_gettime64
  record("time64 yes\n");
#else
  record("time64 no\n");
#endif
}

static int isRefused(int level, int name) {
  if (level != SOL_SOCKET) return 0;
  int isNew = name >= kNewOptionsFirst && name <= kNewOptionsLast;
  if (isNew && isSet("ZANDREL_NO_STAMPS64")) return 1;
  if (!isSet("ZANDREL_NO_STAMPS")) return 0;
  if (isNew && name <= 65) return 1;
  for (size_t i = 0; i < sizeof kOldStampOptions / sizeof *kOldStampOptions;
       ++i)
    if (name == kOldStampOptions[i]) return 1;
  return 0;
}

/* Whether a read of the clock fails; through says whether it came through
 * the C library. */
static int isClockFailed(clockid_t clock, int throughLibrary) {
  if (isSet("ZANDREL_NO_CLOCK")) return 1;
  if (throughLibrary && isSet("ZANDREL_NO_LIBC_CLOCK")) return 1;
  return clock == CLOCK_REALTIME && isSet("ZANDREL_NO_WALL_CLOCK");
}

static int setsockoptThrough(const char* real, int fd, int level, int name,
                             const void* value, socklen_t length) {
  if (level == SOL_SOCKET &&
      (name == 29 || name == 35 || name == 63 || name == 64)) {
    char line[32];
    snprintf(line, sizeof line, "option %d\n", name);
    record(line);
  }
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
  if (isClockFailed(clock, 1)) {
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

static int isClockCall(long number) {
#ifdef SYS_clock_gettime64
  if (number == SYS_clock_gettime64) return 1;
#endif
  return number == SYS_clock_gettime;
}

/* Six arguments are as many as any call takes; passing more than a call
 * reads is harmless. */
long syscall(long number, ...) {
  long arguments[6];
  va_list list;
  va_start(list, number);
  for (int i = 0; i < 6; ++i) arguments[i] = va_arg(list, long);
  va_end(list);
#ifdef SYS_clock_gettime64
  if (number == SYS_clock_gettime64) record("clock_gettime64\n");
#endif
  if (number == SYS_clock_gettime) record("clock_gettime\n");
  if (isClockCall(number) && isClockFailed((clockid_t)arguments[0], 0)) {
    errno = EINVAL;
    return -1;
  }
  SyscallCall call;
  *(void**)&call = dlsym(RTLD_NEXT, "syscall");
  return call(number, arguments[0], arguments[1], arguments[2], arguments[3],
              arguments[4], arguments[5]);
}
