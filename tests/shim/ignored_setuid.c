// SPDX-License-Identifier: ISC
/* A setuid that reports success and changes nothing, for the tests, as a
 * kernel or C library that ignores the call would: preloaded, the process
 * stays root while it believes it has left. */
#include <sys/types.h>

int setuid(uid_t uid) {
  (void)uid;
  return 0;
}
