// SPDX-License-Identifier: ISC
/* Makes the responder's sleep calls fail, for the tests, as a kernel without
 * the calls they reach does: preloaded, it fails clock_nanosleep with ENOSYS
 * when ZANDREL_FAIL_SLEEP is set; when it is "all", nanosleep and the raw
 * sleep calls through syscall(2) fail too, so that only poll and the clock
 * are left.
 * Every other call goes to the C library.
 *
 * A 32-bit C library with 64-bit time has the calls under other names; both
 * are covered. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>

typedef long (*SyscallCall)(long, long, long, long, long, long, long);

static int isFailed(int everyKind) {
  const char* kinds = getenv("ZANDREL_FAIL_SLEEP");
  return kinds != NULL && (!everyKind || strcmp(kinds, "all") == 0);
}

/* clock_nanosleep reports its error as its result, without errno. */
int clock_nanosleep(clockid_t clock, int flags, const struct timespec* until,
                    struct timespec* left) {
  if (isFailed(0)) return ENOSYS;
  int (*call)(clockid_t, int, const struct timespec*, struct timespec*);
  /* dlsym gives an object pointer; POSIX makes it the function's. */
  *(void**)&call = dlsym(RTLD_NEXT, "clock_nanosleep");
  return call(clock, flags, until, left);
}

int __clock_nanosleep_time64(clockid_t clock, int flags, const void* until,
                             void* left) {
  if (isFailed(0)) return ENOSYS;
  int (*call)(clockid_t, int, const void*, void*);
  *(void**)&call = dlsym(RTLD_NEXT, "__clock_nanosleep_time64");
  return call(clock, flags, until, left);
}

static int failNanosleep(void) {
  errno = ENOSYS;
  return -1;
}

int nanosleep(const struct timespec* length, struct timespec* left) {
  if (isFailed(1)) return failNanosleep();
  int (*call)(const struct timespec*, struct timespec*);
  *(void**)&call = dlsym(RTLD_NEXT, "nanosleep");
  return call(length, left);
}

int __nanosleep64(const void* length, void* left) {
  if (isFailed(1)) return failNanosleep();
  int (*call)(const void*, void*);
  *(void**)&call = dlsym(RTLD_NEXT, "__nanosleep64");
  return call(length, left);
}

/* Six arguments are as many as any call takes; passing more than a call
 * reads is harmless. */
long syscall(long number, ...) {
#ifdef SYS_clock_nanosleep_time64
  if (number == SYS_clock_nanosleep_time64 && isFailed(1)) {
    errno = ENOSYS;
    return -1;
  }
#endif
  if (number == SYS_clock_nanosleep && isFailed(1)) {
    errno = ENOSYS;
    return -1;
  }
  long arguments[6];
  va_list list;
  va_start(list, number);
  for (int i = 0; i < 6; ++i) arguments[i] = va_arg(list, long);
  va_end(list);
  SyscallCall call;
  *(void**)&call = dlsym(RTLD_NEXT, "syscall");
  return call(number, arguments[0], arguments[1], arguments[2], arguments[3],
              arguments[4], arguments[5]);
}
