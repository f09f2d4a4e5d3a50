// SPDX-License-Identifier: ISC
/* Makes one call that the responder's allowlist refuses, in the middle of
 * its first report pass, for the tests: preloaded, it calls socket() before
 * the first pwrite and writes "socket RESULT ERRNO" to the file that
 * ZANDREL_FORBIDDEN_RESULT names, then lets the pass go on. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*PwriteCall)(int, const void*, size_t, off_t);
typedef ssize_t (*Pwrite64Call)(int, const void*, size_t, off64_t);

static PwriteCall realPwrite;
static Pwrite64Call realPwrite64;
static int triedOnce;

/* Looked up before the filter is in place: dlsym may call what it refuses. */
__attribute__((constructor)) static void findRealCalls(void) {
  *(void**)&realPwrite = dlsym(RTLD_NEXT, "pwrite");
  *(void**)&realPwrite64 = dlsym(RTLD_NEXT, "pwrite64");
}

static void tryForbiddenCall(void) {
  if (triedOnce) return;
  triedOnce = 1;
  const int result = socket(AF_INET, SOCK_DGRAM, 0);
  const int error = result < 0 ? errno : 0;
  const char* path = getenv("ZANDREL_FORBIDDEN_RESULT");
  if (!path) return;
  char line[64];
  const int length =
      snprintf(line, sizeof line, "socket %d %d\n", result, error);
  const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return;
  if (write(out, line, (size_t)length) < 0) {
  }
  close(out);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  tryForbiddenCall();
  return realPwrite(fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset) {
  tryForbiddenCall();
  return realPwrite64(fd, bytes, count, offset);
}
