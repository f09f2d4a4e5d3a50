// SPDX-License-Identifier: ISC
// The user's numbers from the C library's user database, for a build that
// links the C library dynamically: getpwnam costs it one symbol.
#include <pwd.h>

#include "user_switch.h"

bool lookUpUser(const char* name, unsigned& uid, unsigned& gid) {
  const passwd* entry = getpwnam(name);
  if (entry == nullptr) return false;
  uid = entry->pw_uid;
  gid = entry->pw_gid;
  return true;
}
