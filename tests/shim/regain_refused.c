// SPDX-License-Identifier: ISC
/* A setuid that works, except that root can never be asked back after a
 * first switch, as on a kernel that has dropped every way back: the
 * responder's last check, that setuid(0) fails, then passes whatever user
 * it switched to, so only its own refusal keeps it from running as root. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sys/types.h>

int setuid(uid_t uid) {
  static int calls;
  if (calls++ > 0 && uid == 0) {
    errno = EPERM;
    return -1;
  }
  int (*real)(uid_t);
  /* dlsym gives an object pointer; POSIX makes it the function's. */
  *(void**)&real = dlsym(RTLD_NEXT, "setuid");
  return real(uid);
}
