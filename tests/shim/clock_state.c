// SPDX-License-Identifier: ISC
/* Gives the reflector a clock state of the test's choosing: preloaded, it
 * answers the kernel's adjtimex and clock_adjtime64 calls, which the
 * reflector makes through syscall(2), from ZANDREL_CLOCK_STATE, "STATUS
 * ESTERROR MAXERROR TAI" (the call's result, the estimated and maximum
 * errors in microseconds, the TAI offset in seconds). Every other call, and
 * every call without the variable, goes to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>

typedef long (*SyscallCall)(long, long, long, long, long, long, long);

/* The kernel's struct timex with its wide fields of type WIDE: long for
 * adjtimex, 64 bits for clock_adjtime64. */
#define KERNEL_TIMEX(WIDE)                                             \
  struct {                                                             \
    unsigned modes;                                                    \
    WIDE offset, frequency, maximumError, estimatedError;              \
    int status;                                                        \
    WIDE constant, precision, tolerance, seconds, microseconds, tick,  \
        ppsFrequency, jitter;                                          \
    int shift;                                                         \
    WIDE stability, jitterCount, calibrations, errors, stabilityCount; \
    int tai;                                                           \
    int reserved[11];                                                  \
  }

static int chosenState(long* status, long long* estimated, long long* maximum,
                       int* tai) {
  const char* text = getenv("ZANDREL_CLOCK_STATE");
  return text != NULL &&
         sscanf(text, "%ld %lld %lld %d", status, estimated, maximum, tai) == 4;
}

long syscall(long number, ...) {
  long arguments[6];
  va_list list;
  va_start(list, number);
  for (int i = 0; i < 6; ++i) arguments[i] = va_arg(list, long);
  va_end(list);
  long status;
  long long estimated, maximum;
  int tai;
  if (number == SYS_adjtimex &&
      chosenState(&status, &estimated, &maximum, &tai)) {
    KERNEL_TIMEX(long)* state = (void*)arguments[0];
    state->estimatedError = (long)estimated;
    state->maximumError = (long)maximum;
    state->tai = tai;
    return status;
  }
#ifdef SYS_clock_adjtime64
  if (number == SYS_clock_adjtime64 &&
      chosenState(&status, &estimated, &maximum, &tai)) {
    KERNEL_TIMEX(int64_t)* state = (void*)arguments[1];
    state->estimatedError = estimated;
    state->maximumError = maximum;
    state->tai = tai;
    return status;
  }
#endif
  SyscallCall call;
  *(void**)&call = dlsym(RTLD_NEXT, "syscall");
  return call(number, arguments[0], arguments[1], arguments[2], arguments[3],
              arguments[4], arguments[5]);
}
