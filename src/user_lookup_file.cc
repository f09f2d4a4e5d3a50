// SPDX-License-Identifier: ISC
// The user's numbers from /etc/passwd, read by hand, for a static build: the
// C library's getpwnam would bring it an allocator, a stream reader and a
// name-service client, half again its size. A gateway keeps its users in
// that file.
#include <fcntl.h>
#include <unistd.h>

#include "user_switch.h"

// A gateway's passwd file is a few hundred bytes; a longer one is read as
// far as the buffer goes. On the stack, at start-up only.
bool lookUpUser(const char* name, unsigned& uid, unsigned& gid) {
  char passwdText[16384];
  const int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t length = 0;
  ssize_t got;
  while (length < sizeof passwdText &&
         (got = read(fd, passwdText + length, sizeof passwdText - length)) > 0)
    length += static_cast<size_t>(got);
  close(fd);
  return findPasswdEntry(passwdText, length, name, uid, gid);
}
