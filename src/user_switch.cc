// setgroups, setgid, setuid: each needs the privilege that the next one
// gives up, so the order is fixed. As root, setgid and setuid set the real,
// effective and saved ids alike.
#include "user_switch.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <stdint.h>

bool readUserNumber(const char* text, unsigned& number) {
  const uint32_t invalid = 0xffffffffu;
  uint32_t value = 0;
  const char* digit = text;
  for (; *digit >= '0' && *digit <= '9'; ++digit) {
    const auto next = static_cast<uint32_t>(*digit - '0');
    // Stops before value * 10 + next could reach the invalid id.
    if (value > (invalid - 1 - next) / 10) return false;
    value = value * 10 + next;
  }
  if (digit == text || *digit != '\0') return false;
  number = value;
  return true;
}

bool switchUser(const char* name) {
  uid_t uid;
  gid_t gid;
  unsigned number;
  // At start-up only; a static musl build reads /etc/passwd itself.
  if (const passwd* entry = getpwnam(name)) {
    uid = entry->pw_uid;
    gid = entry->pw_gid;
  } else if (readUserNumber(name, number)) {
    // A number names the group of the same number too, as for a user the
    // device's passwd file does not list.
    uid = gid = number;
  } else {
    return false;
  }
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
    return false;
  // A kernel or a C library that ignored a step must not leave a way back.
  return uid == 0 || setuid(0) != 0;
}
