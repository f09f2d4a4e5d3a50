// setgroups, setresgid, setresuid: each needs the privilege that the next one
// gives up, so the order is fixed.
#include "user_switch.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdint>

bool readUserNumber(const char* text, unsigned& number) {
  std::uint64_t value = 0;
  const char* digit = text;
  for (; *digit >= '0' && *digit <= '9'; ++digit) {
    value = value * 10 + static_cast<std::uint64_t>(*digit - '0');
    if (value >= 0xffffffffULL) return false;
  }
  if (digit == text || *digit != '\0') return false;
  number = static_cast<unsigned>(value);
  return true;
}

bool switchUser(const char* name) {
  uid_t uid;
  gid_t gid;
  unsigned number;
  // getpwnam reads /etc/passwd (or asks NSS) at start-up only; a static musl
  // build reads the file itself.
  if (const passwd* entry = getpwnam(name)) {
    uid = entry->pw_uid;
    gid = entry->pw_gid;
  } else if (readUserNumber(name, number)) {
    // A number without an entry gets the group of the same number.
    uid = number;
    const passwd* byNumber = getpwuid(uid);
    gid = byNumber != nullptr ? byNumber->pw_gid : number;
  } else {
    return false;
  }
  if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
      setresuid(uid, uid, uid) != 0)
    return false;
  // A kernel or a C library that ignored a step must not leave a way back.
  if (uid != 0 && (setuid(0) == 0 || seteuid(0) == 0)) return false;
  return true;
}
