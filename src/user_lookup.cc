// SPDX-License-Identifier: ISC
// The user's numbers from the C library's user database, for a build that
// links the C library dynamically: getpwnam and getpwuid cost it a symbol
// each.
#include <pwd.h>

#include "user_switch.h"

namespace {

bool takeNumbers(const passwd* entry, unsigned& uid, unsigned& gid) {
  if (entry == nullptr) return false;
  uid = entry->pw_uid;
  gid = entry->pw_gid;
  return true;
}

}  // namespace

bool lookUpUser(const char* name, unsigned& uid, unsigned& gid) {
  return takeNumbers(getpwnam(name), uid, gid);
}

bool lookUpUserNumber(unsigned uid, unsigned& gid) {
  unsigned listed;
  return takeNumbers(getpwuid(static_cast<uid_t>(uid)), listed, gid);
}
