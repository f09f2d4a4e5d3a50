// SPDX-License-Identifier: ISC
// setgroups, setgid, setuid: each needs the privilege that the next one
// gives up, so the order is fixed. As root, setgid and setuid set the real,
// effective and saved ids alike.
#include "user_switch.h"

#include <grp.h>
#include <unistd.h>

#include <stdint.h>
#include <string.h>

namespace {

// Digits alone from from to to, below the invalid id.
bool readNumberField(const char* from, const char* to, unsigned& number) {
  const uint32_t invalid = 0xffffffffu;
  uint32_t value = 0;
  if (from == to) return false;
  for (const char* digit = from; digit != to; ++digit) {
    if (*digit < '0' || *digit > '9') return false;
    const auto next = static_cast<uint32_t>(*digit - '0');
    // Stops before value * 10 + next could reach the invalid id.
    if (value > (invalid - 1 - next) / 10) return false;
    value = value * 10 + next;
  }
  number = value;
  return true;
}

// The end of the field that starts at `at`, moving `at` past its colon; an
// empty field at the line's end once the line runs out.
const char* takeField(const char*& at, const char* lineEnd) {
  while (at != lineEnd && *at != ':') ++at;
  const char* fieldEnd = at;
  if (at != lineEnd) ++at;
  return fieldEnd;
}

}  // namespace

bool readUserNumber(const char* text, unsigned& number) {
  return readNumberField(text, text + strlen(text), number);
}

bool findPasswdEntry(const char* text, size_t length, const char* name,
                     unsigned& uid, unsigned& gid) {
  const size_t nameLength = strlen(name);
  const char* end = text + length;
  for (const char* line = text; line < end;) {
    const char* lineEnd = line;
    while (lineEnd != end && *lineEnd != '\n') ++lineEnd;
    // name:password:uid:gid:gecos:home:shell
    const char* at = line;
    const char* nameEnd = takeField(at, lineEnd);
    takeField(at, lineEnd);
    const char* uidStart = at;
    const char* uidEnd = takeField(at, lineEnd);
    const char* gidStart = at;
    const char* gidEnd = takeField(at, lineEnd);
    unsigned lineUid, lineGid;
    if (nameLength != 0 && static_cast<size_t>(nameEnd - line) == nameLength &&
        memcmp(line, name, nameLength) == 0 &&
        readNumberField(uidStart, uidEnd, lineUid) &&
        readNumberField(gidStart, gidEnd, lineGid)) {
      uid = lineUid;
      gid = lineGid;
      return true;
    }
    line = lineEnd + 1;
  }
  return false;
}

bool switchUser(const char* name) {
  unsigned uid;
  unsigned gid;
  if (lookUpUser(name, uid, gid)) {
  } else if (readUserNumber(name, uid)) {
    // A number names the group of the same number too, as for a user the
    // device's passwd file does not list.
    gid = uid;
  } else {
    return false;
  }
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
    return false;
  // A kernel or a C library that ignored a step must not leave a way back.
  return uid == 0 || setuid(0) != 0;
}
