// SPDX-License-Identifier: ISC
/* Makes the kernel refuse a seccomp filter, as qemu's user mode does, for a
 * run whose tools make calls that the responder's allowlist refuses:
 * valgrind runs inside the process it checks, and a test shim may read the
 * report or raise a signal. Preloaded, or linked into such a shim, it fails
 * prctl(PR_SET_SECCOMP) with EINVAL and passes every other prctl on. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/prctl.h>

typedef int (*PrctlCall)(int, unsigned long, unsigned long, unsigned long,
                         unsigned long);

/* prctl reads as many arguments as the option needs; four are always
 * passed on, as the C library's own wrapper does. */
static int refuseSeccomp(const char* name, int option, va_list arguments) {
  unsigned long passed[4];
  for (int i = 0; i < 4; ++i) passed[i] = va_arg(arguments, unsigned long);
  if (option == PR_SET_SECCOMP) {
    errno = EINVAL;
    return -1;
  }
  PrctlCall real;
  *(void**)&real = dlsym(RTLD_NEXT, name);
  return real(option, passed[0], passed[1], passed[2], passed[3]);
}

int prctl(int option, ...) {
  va_list arguments;
  va_start(arguments, option);
  const int result = refuseSeccomp("prctl", option, arguments);
  va_end(arguments);
  return result;
}

/* The name a 32-bit C library with 64-bit time calls it by. */
int __prctl_time64(int option, ...) {
  va_list arguments;
  va_start(arguments, option);
  const int result = refuseSeccomp("__prctl_time64", option, arguments);
  va_end(arguments);
  return result;
}
