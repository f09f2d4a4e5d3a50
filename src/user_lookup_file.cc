// SPDX-License-Identifier: ISC
// The user's numbers from /etc/passwd, read by hand, for a static build: the
// C library's getpwnam would bring it an allocator, a stream reader and a
// name-service client, half again its size. A gateway keeps its users in
// that file.
#include <fcntl.h>
#include <unistd.h>

#include <errno.h>

#include "passwd_text.h"
#include "user_switch.h"

namespace {

// Read a piece at a time: a line of any length is read through it. On the
// stack, at start-up only.
constexpr size_t kReadRoom = 1024;

ssize_t readPasswd(void* context, char* into, size_t room) {
  const int fd = *static_cast<int*>(context);
  ssize_t got;
  do {
    got = read(fd, into, room);
  } while (got < 0 && errno == EINTR);
  return got;
}

// The first entry of name, or where name is null, of user number uid; false
// also when the file cannot be read.
bool searchPasswd(const char* name, unsigned uid, PasswdEntry& entry) {
  int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[kReadRoom];
  PasswdReader reader;
  reader.read = readPasswd;
  reader.context = &fd;
  reader.buffer = buffer;
  reader.size = sizeof buffer;
  const bool found = name != nullptr ? findPasswdName(reader, name, entry)
                                     : findPasswdUid(reader, uid, entry);
  close(fd);
  return found;
}

}  // namespace

bool lookUpUser(const char* name, unsigned& uid, unsigned& gid) {
  PasswdEntry entry;
  if (!searchPasswd(name, 0, entry)) return false;
  uid = entry.uid;
  gid = entry.gid;
  return true;
}

bool lookUpUserNumber(unsigned uid, unsigned& gid) {
  PasswdEntry entry;
  if (!searchPasswd(nullptr, uid, entry)) return false;
  gid = entry.gid;
  return true;
}
