// SPDX-License-Identifier: ISC
// The static build's passwd reader against the C library's own, fgetpwent,
// over the same text: the same users with the same numbers in the same
// order. The reader's buffer is a few bytes, and the text comes in chunks
// cut by its first byte, so a line of any length and any field, empty ones
// too, may end anywhere in a read. Lines of the compat service ("+", "-")
// name nobody to a lookup and are left out on both sides. Every name found
// is also looked up by name, as getpwnam would, and must give the first
// entry of that name.
//
// One form is left out: glibc moves a line over its leading blanks without
// its terminator, so where no newline ends the line (the last one, or one
// with a NUL byte) its last characters come twice ("  a:x:1:23" at the end
// of the file is group 2323). That is the C library's slip, not a form.
#include <pwd.h>
#include <stdio.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "passwd_text.h"

namespace {

using User = std::tuple<std::string, std::uint32_t, std::uint32_t>;

struct Chunks {
  const char* text;
  std::size_t left;
  std::size_t chunk;
};

ssize_t readChunk(void* context, char* into, std::size_t room) {
  auto& chunks = *static_cast<Chunks*>(context);
  std::size_t length = chunks.left < chunks.chunk ? chunks.left : chunks.chunk;
  if (length > room) length = room;
  std::memcpy(into, chunks.text, length);
  chunks.text += length;
  chunks.left -= length;
  return static_cast<ssize_t>(length);
}

std::vector<User> theLibrarys(const char* text, std::size_t size) {
  std::vector<User> users;
  if (size == 0) return users;
  FILE* stream = fmemopen(const_cast<char*>(text), size, "r");
  if (stream == nullptr) abort();
  while (const passwd* entry = fgetpwent(stream)) {
    if (entry->pw_name[0] == '+' || entry->pw_name[0] == '-') continue;
    users.emplace_back(entry->pw_name, entry->pw_uid, entry->pw_gid);
  }
  fclose(stream);
  return users;
}

std::vector<User> theReaders(const char* text, std::size_t size,
                             std::size_t chunk) {
  std::vector<User> users;
  Chunks chunks = {text, size, chunk};
  char buffer[7];
  std::vector<char> name(size + 1);
  PasswdReader reader;
  reader.read = readChunk;
  reader.context = &chunks;
  reader.buffer = buffer;
  reader.size = chunk % sizeof buffer + 1;
  reader.name = name.data();
  reader.nameRoom = name.size();
  PasswdEntry entry;
  while (nextPasswdEntry(reader, entry))
    users.emplace_back(std::string(entry.name, entry.nameLength), entry.uid,
                       entry.gid);
  return users;
}

// The first of users named as the one asked for, as the reader's lookup by
// name finds it over the same text.
bool sameByName(const char* text, std::size_t size,
                const std::vector<User>& users) {
  for (const User& user : users) {
    Chunks chunks = {text, size, 3};
    char buffer[5];
    PasswdReader reader;
    reader.read = readChunk;
    reader.context = &chunks;
    reader.buffer = buffer;
    reader.size = sizeof buffer;
    PasswdEntry entry;
    const std::string& name = std::get<0>(user);
    if (!findPasswdName(reader, name.c_str(), entry)) return false;
    for (const User& first : users) {
      if (std::get<0>(first) != name) continue;
      if (entry.uid != std::get<1>(first) || entry.gid != std::get<2>(first))
        return false;
      break;
    }
  }
  return true;
}

bool hasDoubledTail(const char* text, std::size_t size) {
  for (std::size_t at = 0; at < size;) {
    const void* found = std::memchr(text + at, '\n', size - at);
    const std::size_t end =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - text)
              : size;
    const bool blank =
        text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r');
    if (blank && (!found || std::memchr(text + at, '\0', end - at)))
      return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1) return 0;
  const std::size_t chunk = data[0] % 16 + 1;
  const char* text = reinterpret_cast<const char*>(data + 1);
  --size;
  if (hasDoubledTail(text, size)) return 0;
  const std::vector<User> users = theLibrarys(text, size);
  if (users != theReaders(text, size, chunk)) abort();
  if (!sameByName(text, size, users)) abort();
  return 0;
}
