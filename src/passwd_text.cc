// SPDX-License-Identifier: ISC
// The forms the GNU C library's files backend takes, as a glibc build of the
// responder sees them: leading white space before a line and before each
// number, a '+' before a number, a "-0", any count of leading zeros, and
// a line that ends after its group number. The static build must switch to
// the same user and group as that build would for the same file.
#include "passwd_text.h"

#include <string.h>

#include "decimal_text.h"

namespace {

// A number as strtoul reads it in base 10, kept only where it fits 32 bits;
// a negative one wraps to beyond that, so only "-0" is kept. Moves `at` past
// the number and the colon after it; false when no colon or the line's end
// follows.
bool readNumber(const char*& at, const char* end, uint32_t& number) {
  const DecimalReading reading =
      readDecimalText(at, end, {true, true, 0xffffffffu});
  at = reading.end;
  if (!reading.hasDigits || reading.tooLarge ||
      (reading.negative && reading.magnitude != 0))
    return false;
  if (at != end && *at++ != ':') return false;
  number = reading.magnitude;
  return true;
}

// The end of the field at `at`, moving `at` past its colon.
const char* takeField(const char*& at, const char* end) {
  while (at != end && *at != ':') ++at;
  const char* fieldEnd = at;
  if (at != end) ++at;
  return fieldEnd;
}

}  // namespace

bool parsePasswdLine(const char* line, size_t length, PasswdEntry& entry) {
  // The C library's line is a C string: it ends at a NUL byte.
  const void* nul = memchr(line, '\0', length);
  const char* end =
      nul != nullptr ? static_cast<const char*>(nul) : line + length;
  const char* at = line;
  while (at != end && isAsciiBlank(*at)) ++at;
  // name:password:uid:gid:gecos:home:shell
  const char* name = at;
  if (at == end || *at == '#' || *at == '+' || *at == '-') return false;
  const char* nameEnd = takeField(at, end);
  takeField(at, end);
  PasswdEntry read;
  if (!readNumber(at, end, read.uid) || !readNumber(at, end, read.gid))
    return false;
  read.name = name;
  read.nameLength = static_cast<size_t>(nameEnd - name);
  entry = read;
  return true;
}

bool nextPasswdEntry(PasswdReader& reader, PasswdEntry& entry) {
  bool skipping = false;
  while (true) {
    char* from = reader.buffer + reader.start;
    const size_t held = reader.end - reader.start;
    char* newline = static_cast<char*>(memchr(from, '\n', held));
    if (newline != nullptr) {
      reader.start = static_cast<size_t>(newline + 1 - reader.buffer);
      if (skipping) {
        skipping = false;
      } else if (parsePasswdLine(from, static_cast<size_t>(newline - from),
                                 entry)) {
        return true;
      }
      continue;
    }
    if (reader.finished) {
      // The last line needs no newline.
      reader.start = reader.end;
      return !skipping && held != 0 && parsePasswdLine(from, held, entry);
    }
    if (held == reader.size || skipping) {
      // Longer than the buffer: dropped up to its newline.
      skipping = true;
      reader.start = reader.end = 0;
    } else if (reader.start != 0) {
      memmove(reader.buffer, from, held);
      reader.start = 0;
      reader.end = held;
    }
    const ssize_t got = reader.read(reader.context, reader.buffer + reader.end,
                                    reader.size - reader.end);
    if (got <= 0) {
      reader.finished = true;
    } else {
      reader.end += static_cast<size_t>(got);
    }
  }
}

bool findPasswdName(PasswdReader& reader, const char* name,
                    PasswdEntry& entry) {
  const size_t length = strlen(name);
  // An empty name is no user's, whatever line has an empty first field.
  if (length == 0) return false;
  while (nextPasswdEntry(reader, entry)) {
    if (entry.nameLength == length && memcmp(entry.name, name, length) == 0)
      return true;
  }
  return false;
}

bool findPasswdUid(PasswdReader& reader, uint32_t uid, PasswdEntry& entry) {
  while (nextPasswdEntry(reader, entry)) {
    if (entry.uid == uid) return true;
  }
  return false;
}
