// SPDX-License-Identifier: ISC
// The user database's text form, /etc/passwd, read line by line as the GNU C
// library's files backend reads it, for a build that links no user lookup.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// One line's name and numbers. nameLength is the whole name's; name holds
// as much of it as there was room for (parsePasswdLine: all of it, inside
// the line).
struct PasswdEntry {
  const char* name = nullptr;
  size_t nameLength = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
};

// Reads one line of text without its newline; false for a line that names
// nobody: blank, a comment, a "+" or "-" line of the compat service, or a
// line without both numbers.
bool parsePasswdLine(const char* line, size_t length, PasswdEntry& entry);

// Where the text comes from: like read(2), more bytes into room, 0 at the
// end, negative on an error (which ends the text too).
using PasswdRead = ssize_t (*)(void* context, char* into, size_t room);

// A line as far as it has been read: only the fields a lookup needs are
// kept, so a line may be of any length, as the C library's may.
struct PasswdLine {
  uint8_t field = 0;
  bool digitSeen = false;
  bool signSeen = false;
  bool negative = false;
  bool nameWanted = true;
  uint64_t number = 0;
  size_t position = 0;
  PasswdEntry entry;
};

// Walks the text through a buffer of the caller's of any size, without
// holding a whole line: lines of any length are read whole. Where nameRoom
// is not 0, each entry's name is kept in name, as far as it fits.
struct PasswdReader {
  PasswdRead read = nullptr;
  void* context = nullptr;
  char* buffer = nullptr;
  size_t size = 0;
  size_t start = 0;  // of what is not read yet
  size_t end = 0;    // of what the buffer holds
  bool finished = false;
  char* name = nullptr;
  size_t nameRoom = 0;
  // The name asked for, compared as the line is read; null for none.
  const char* wanted = nullptr;
  size_t wantedLength = 0;
  // Whether the latest entry's name is the one asked for.
  bool nameWanted = false;
  PasswdLine line;
};

// The next line that names a user. False at the end of the text.
bool nextPasswdEntry(PasswdReader& reader, PasswdEntry& entry);

// The first entry named name (an empty name is only an empty name's, as in
// the C library), or with user number uid, as getpwnam and getpwuid take it.
bool findPasswdName(PasswdReader& reader, const char* name, PasswdEntry& entry);
bool findPasswdUid(PasswdReader& reader, uint32_t uid, PasswdEntry& entry);
