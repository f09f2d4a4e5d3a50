// SPDX-License-Identifier: ISC
/* Lets a FIFO's reader go away between the responder's open and its write,
 * for the tests: preloaded, before a write to the FIFO that ZANDREL_FIFO
 * names it creates ZANDREL_FIFO_IN_WRITE and waits (3 s at most) until
 * ZANDREL_FIFO_GONE exists, which the test creates once it has closed its
 * reader. Other writes, standard output's among them, pass untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

typedef ssize_t (*WriteCall)(int, const void*, size_t);

static WriteCall realWrite;

__attribute__((constructor)) static void findRealWrite(void) {
  *(void**)&realWrite = dlsym(RTLD_NEXT, "write");
}

static int isTheFifo(int fd) {
  const char* fifo = getenv("ZANDREL_FIFO");
  struct stat written, named;
  return fifo && fstat(fd, &written) == 0 && stat(fifo, &named) == 0 &&
         written.st_dev == named.st_dev && written.st_ino == named.st_ino;
}

static void waitForReaderGone(void) {
  const char* inWrite = getenv("ZANDREL_FIFO_IN_WRITE");
  const char* gone = getenv("ZANDREL_FIFO_GONE");
  if (!inWrite || !gone) return;
  const int mark = open(inWrite, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (mark >= 0) close(mark);
  const struct timespec pause = {0, 10 * 1000 * 1000};
  for (int i = 0; i < 300; ++i) {
    const int seen = open(gone, O_RDONLY | O_CLOEXEC);
    if (seen >= 0) {
      close(seen);
      return;
    }
    nanosleep(&pause, NULL);
  }
}

ssize_t write(int fd, const void* bytes, size_t count) {
  if (isTheFifo(fd)) waitForReaderGone();
  return realWrite(fd, bytes, count);
}
