// SPDX-License-Identifier: ISC
// The user database's text form, /etc/passwd, read line by line as the GNU C
// library's files backend reads it, for a build that links no user lookup.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// One line's name (not terminated, inside the line) and numbers.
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

// Walks the text a line at a time through a buffer of the caller's, so the
// file may be of any length. A line that does not fit the buffer with its
// newline is skipped whole, never taken cut.
struct PasswdReader {
  PasswdRead read = nullptr;
  void* context = nullptr;
  char* buffer = nullptr;
  size_t size = 0;
  size_t start = 0;  // of the next line
  size_t end = 0;    // of what the buffer holds
  bool finished = false;
};

// The next line that names a user; its name points into the buffer until
// the next call. False at the end of the text.
bool nextPasswdEntry(PasswdReader& reader, PasswdEntry& entry);

// The first entry named name, or with user number uid, as the C library's
// getpwnam and getpwuid take it.
bool findPasswdName(PasswdReader& reader, const char* name, PasswdEntry& entry);
bool findPasswdUid(PasswdReader& reader, uint32_t uid, PasswdEntry& entry);
