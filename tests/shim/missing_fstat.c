// SPDX-License-Identifier: ISC
/* The C library's fstat failing with ENOSYS, as one that makes it with statx
 * alone does on a kernel before 4.11; the responder's own call of the
 * kernel's oldest form must take its place. */
#include <errno.h>
#include <sys/stat.h>

static int missing(void) {
  errno = ENOSYS;
  return -1;
}

int fstat(int fd, struct stat* status) {
  (void)fd;
  (void)status;
  return missing();
}

int fstat64(int fd, struct stat* status) {
  (void)fd;
  (void)status;
  return missing();
}
