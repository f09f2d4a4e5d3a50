// SPDX-License-Identifier: ISC
/* Stops the responder at a chosen moment of a report rewrite, for the tests:
 * preloaded, it counts the process's pwrite calls and, after the one that
 * ZANDREL_STOP_AT names, takes one read of the report as an agent would at
 * that moment (appending it to ZANDREL_STOP_SNAPSHOT) and raises
 * ZANDREL_STOP_SIGNAL if that is set.
 *
 * A read racing a write that extends a file may find the write's bytes but
 * the old length. The shim shows a read that moment too: such a write is
 * made in two parts, the bytes within the old length first, with a read in
 * between. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*PwriteCall)(int, const void*, size_t, off_t);
typedef ssize_t (*Pwrite64Call)(int, const void*, size_t, off64_t);

/* Which of the two the responder called; on a 32-bit C library they differ
 * in the offset's width. */
static PwriteCall realPwrite;
static Pwrite64Call realPwrite64;

static ssize_t callReal(int fd, const char* bytes, size_t count,
                        off64_t offset) {
  return realPwrite64 ? realPwrite64(fd, bytes, count, offset)
                      : realPwrite(fd, bytes, count, (off_t)offset);
}

static long pwritesSoFar;

static long numberFromEnvironment(const char* name) {
  const char* text = getenv(name);
  return text ? atol(text) : 0;
}

/* Each read is stored as its length on a line, then its bytes. */
static void takeOneRead(void) {
  const char* report = getenv("ZANDREL_STOP_REPORT");
  const char* snapshots = getenv("ZANDREL_STOP_SNAPSHOT");
  if (!report || !snapshots) return;
  char text[4096];
  ssize_t length = 0;
  const int in = open(report, O_RDONLY | O_CLOEXEC);
  if (in >= 0) {
    length = read(in, text, sizeof text);
    close(in);
  }
  if (length < 0) length = 0;
  const int out =
      open(snapshots, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) return;
  char header[32];
  const int headerLength =
      snprintf(header, sizeof header, "%ld\n", (long)length);
  if (write(out, header, (size_t)headerLength) < 0 ||
      write(out, text, (size_t)length) < 0) {
  }
  close(out);
}

static ssize_t stopAround(int fd, const char* bytes, size_t count,
                          off64_t offset) {
  if (++pwritesSoFar != numberFromEnvironment("ZANDREL_STOP_AT"))
    return callReal(fd, bytes, count, offset);
  struct stat status;
  size_t inside = 0;
  if (fstat(fd, &status) == 0 && offset < status.st_size &&
      offset + (off64_t)count > status.st_size) {
    inside = (size_t)(status.st_size - offset);
    if (callReal(fd, bytes, inside, offset) != (ssize_t)inside) return -1;
    takeOneRead();
  }
  const ssize_t rest =
      callReal(fd, bytes + inside, count - inside, offset + (off64_t)inside);
  takeOneRead();
  const int stop = (int)numberFromEnvironment("ZANDREL_STOP_SIGNAL");
  if (stop != 0) {
    /* A stop signal that dumps core must leave no core file behind. */
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    raise(stop);
  }
  return rest < 0 ? rest : rest + (ssize_t)inside;
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  /* Stored through a data pointer, as dlsym's result must be in ISO C. */
  if (!realPwrite) *(void**)&realPwrite = dlsym(RTLD_NEXT, "pwrite");
  return stopAround(fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset) {
  if (!realPwrite64) *(void**)&realPwrite64 = dlsym(RTLD_NEXT, "pwrite64");
  return stopAround(fd, bytes, count, offset);
}
