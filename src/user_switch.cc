// SPDX-License-Identifier: ISC
// setgroups, setgid, setuid: each needs the privilege that the next one
// gives up, so the order is fixed. As root, setgid and setuid set the real,
// effective and saved ids alike.
#include "user_switch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <stdint.h>
#include <string.h>

#include "decimal_text.h"

bool readUserNumber(const char* text, unsigned& number) {
  // Digits alone, below the invalid id 0xffffffff.
  const DecimalReading reading =
      readDecimalText(text, nullptr, {false, false, 0xfffffffeu});
  if (!reading.hasDigits || *reading.end != '\0' || reading.tooLarge)
    return false;
  number = reading.magnitude;
  return true;
}

bool resolveUser(const char* name, unsigned& uid, unsigned& gid) {
  if (lookUpUser(name, uid, gid)) {
  } else if (readUserNumber(name, uid)) {
    // A number that passwd does not list names the group of the same
    // number too.
    if (!lookUpUserNumber(uid, gid)) gid = uid;
  } else {
    return false;
  }
  return uid != 0;
}

bool becomeUser(unsigned uid, unsigned gid) {
  // The call itself: the C library's wrapper costs more than it (260 bytes
  // of the static musl build; uClibc-ng's brings sysconf and its file
  // reader), and an empty list reads the same whatever width the kernel
  // gives a group number.
  if (syscall(SYS_setgroups, 0, nullptr) != 0 || setgid(gid) != 0 ||
      setuid(uid) != 0)
    return false;
  // A kernel or a C library that ignored a step must not leave a way back.
  return setuid(0) != 0;
}
