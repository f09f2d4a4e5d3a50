// SPDX-License-Identifier: ISC
// The forms the GNU C library's files backend takes, as a glibc build of the
// responder sees them: leading white space before a line and before each
// number, a '+' before a number, a "-0", any count of leading zeros, a line
// that ends after its group number, and lines of any length. The static
// build must switch to the same user and group as that build would for the
// same file.
//
// The line is read a byte at a time and only what a lookup needs is kept,
// so no line is too long for the buffer.
#include "passwd_text.h"

#include <string.h>

#include "decimal_text.h"

namespace {

// name:password:uid:gid:gecos:home:shell
enum Field : uint8_t {
  kLead,  // blanks before the name
  kName,
  kPassword,
  kUid,
  kGid,
  kRest,    // both numbers read: the line names a user
  kNobody,  // the line names nobody, whatever follows
};

// A number as strtoul reads it in base 10, kept only where it fits 32 bits;
// a negative one wraps to beyond that, so only "-0" is kept.
void endNumber(PasswdLine& line) {
  if (!line.digitSeen || line.number > 0xffffffffu ||
      (line.negative && line.number != 0)) {
    line.field = kNobody;
    return;
  }
  const auto value = static_cast<uint32_t>(line.number);
  if (line.field == kUid) {
    line.entry.uid = value;
    line.field = kGid;
  } else {
    line.entry.gid = value;
    line.field = kRest;
  }
  line.digitSeen = line.signSeen = line.negative = false;
  line.number = 0;
}

void takeNumberByte(PasswdLine& line, char c) {
  const bool before = !line.digitSeen && !line.signSeen;
  if (c >= '0' && c <= '9') {
    line.number = line.number * 10 + static_cast<uint64_t>(c - '0');
    // Too large whatever follows, and kept from growing further.
    if (line.number > 0xffffffffu) line.number = 0x100000000u;
    line.digitSeen = true;
  } else if (c == ':') {
    endNumber(line);
  } else if (before && isAsciiBlank(c)) {
    // Blanks before the sign or the first digit.
  } else if (before && (c == '+' || c == '-')) {
    line.negative = c == '-';
    line.signSeen = true;
  } else {
    line.field = kNobody;
  }
}

void takeNameByte(PasswdLine& line, char c, const PasswdReader* reader) {
  const size_t at = line.entry.nameLength++;
  if (reader == nullptr) return;
  if (at < reader->nameRoom) reader->name[at] = c;
  line.nameWanted =
      line.nameWanted && at < reader->wantedLength && reader->wanted[at] == c;
}

// The line has ended: whether it names a user. A group number may end it.
bool endLine(PasswdLine& line) {
  if (line.field == kGid) endNumber(line);
  return line.field == kRest;
}

// One byte of the line, not its newline; reader is null for a whole line
// in memory, whose name stays where it is.
void takeByte(PasswdLine& line, char c, const PasswdReader* reader) {
  ++line.position;
  if (c == '\0') {
    // The C library's line is a C string: it ends here.
    if (line.field != kRest && !endLine(line)) line.field = kNobody;
    return;
  }
  switch (line.field) {
    case kLead:
      if (isAsciiBlank(c)) break;
      if (c == '#' || c == '+' || c == '-') {
        line.field = kNobody;
        break;
      }
      line.field = kName;
      [[fallthrough]];
    case kName:
      if (c == ':') {
        line.field = kPassword;
      } else {
        takeNameByte(line, c, reader);
      }
      break;
    case kPassword:
      if (c == ':') line.field = kUid;
      break;
    case kUid:
    case kGid:
      takeNumberByte(line, c);
      break;
    default:
      break;
  }
}

}  // namespace

bool parsePasswdLine(const char* line, size_t length, PasswdEntry& entry) {
  PasswdLine parse;
  const char* nameAt = nullptr;
  for (size_t i = 0; i < length; ++i) {
    if (parse.field == kLead && !isAsciiBlank(line[i])) nameAt = line + i;
    takeByte(parse, line[i], nullptr);
  }
  if (!endLine(parse)) return false;
  entry = parse.entry;
  entry.name = nameAt;
  return true;
}

bool nextPasswdEntry(PasswdReader& reader, PasswdEntry& entry) {
  while (true) {
    bool ended = false;
    if (reader.start != reader.end) {
      const char c = reader.buffer[reader.start++];
      if (c != '\n') {
        takeByte(reader.line, c, &reader);
        continue;
      }
      ended = true;
    } else if (reader.finished) {
      // The last line needs no newline.
      if (reader.line.position == 0) return false;
      ended = true;
    }
    if (ended) {
      PasswdLine line = reader.line;
      reader.line = PasswdLine();
      if (!endLine(line)) continue;
      entry = line.entry;
      entry.name = reader.name;
      reader.nameWanted = line.nameWanted && reader.wanted != nullptr &&
                          line.entry.nameLength == reader.wantedLength;
      return true;
    }
    const ssize_t got = reader.read(reader.context, reader.buffer, reader.size);
    reader.start = 0;
    reader.end = got > 0 ? static_cast<size_t>(got) : 0;
    if (got <= 0) reader.finished = true;
  }
}

bool findPasswdName(PasswdReader& reader, const char* name,
                    PasswdEntry& entry) {
  reader.wanted = name;
  reader.wantedLength = strlen(name);
  while (nextPasswdEntry(reader, entry)) {
    if (reader.nameWanted) return true;
  }
  return false;
}

bool findPasswdUid(PasswdReader& reader, uint32_t uid, PasswdEntry& entry) {
  while (nextPasswdEntry(reader, entry)) {
    if (entry.uid == uid) return true;
  }
  return false;
}
