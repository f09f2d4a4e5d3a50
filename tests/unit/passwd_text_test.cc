// SPDX-License-Identifier: ISC
// The passwd file as the C library's files backend reads it: the forms of a
// line, and a file of any length read through a small buffer.
#include "passwd_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct LineCase {
  std::string line;
  bool names;
  const char* name;
  unsigned uid;
  unsigned gid;
};

// clang-format off
const LineCase kLineCases[] = {
    {"root:x:0:0:root:/root:/bin/ash", true, "root", 0, 0},
    {"zandrel:x:373:374:zandrel:/var/empty:/bin/false", true, "zandrel", 373, 374},
    // The fields after the group may be missing.
    {"short:x:500:501", true, "short", 500, 501},
    {"colon:x:500:501:", true, "colon", 500, 501},
    // Blanks before the line and before each number, a '+' before a
    // number, "-0" and leading zeros: strtoul's forms.
    {"  \t lead:x:1:2", true, "lead", 1, 2},
    {"blank:x: 2000:\t2000", true, "blank", 2000, 2000},
    {"plus:x:+42:+7", true, "plus", 42, 7},
    {"zero:x:-0:0042", true, "zero", 0, 42},
    {"max:x:4294967295:1", true, "max", 4294967295u, 1},
    {"nameless:x:3:4::", true, "nameless", 3, 4},
    {":x:3:4", true, "", 3, 4},
    // A NUL byte ends the C library's line.
    {std::string("nul:x:1:2\0:x", 12), true, "nul", 1, 2},
    // Comments, blank lines and the compat service's lines name nobody.
    {"#root:x:0:0", false, "", 0, 0},
    {"   #root:x:0:0", false, "", 0, 0},
    {"", false, "", 0, 0},
    {" \t\r", false, "", 0, 0},
    {"+", false, "", 0, 0},
    {"+alice:x:5:5", false, "", 0, 0},
    {"-bob:x:5:5", false, "", 0, 0},
    // Missing or malformed numbers.
    {"nogid:x:7:", false, "", 0, 0},
    {"nouid:x::7", false, "", 0, 0},
    {"onlyuid:x:7", false, "", 0, 0},
    {"name", false, "", 0, 0},
    {"trailing:x:7 :8", false, "", 0, 0},
    {"letters:x:1a:5", false, "", 0, 0},
    {"hex:x:0x10:5", false, "", 0, 0},
    {"negative:x:-1:5", false, "", 0, 0},
    {"huge:x:1:4294967296", false, "", 0, 0},
    {"huger:x:1:99999999999999999999999", false, "", 0, 0},
    {std::string("cut:x:1\0:2", 10), false, "", 0, 0},
};
// clang-format on

class PasswdLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(PasswdLineTable, ReadsAsTheCLibraryDoes) {
  const LineCase& row = GetParam();
  PasswdEntry entry;
  ASSERT_EQ(parsePasswdLine(row.line.data(), row.line.size(), entry),
            row.names);
  if (!row.names) return;
  EXPECT_EQ(std::string(entry.name, entry.nameLength), row.name);
  EXPECT_EQ(entry.uid, row.uid);
  EXPECT_EQ(entry.gid, row.gid);
}

INSTANTIATE_TEST_SUITE_P(Passwd, PasswdLineTable,
                         ::testing::ValuesIn(kLineCases));

// A text handed over a few bytes per read, as a pipe or a slow file may.
struct Text {
  std::string bytes;
  std::size_t at = 0;
  std::size_t chunk = 0;
};

ssize_t readText(void* context, char* into, std::size_t room) {
  auto& text = *static_cast<Text*>(context);
  std::size_t length = text.bytes.size() - text.at;
  if (length > room) length = room;
  if (text.chunk != 0 && length > text.chunk) length = text.chunk;
  std::memcpy(into, text.bytes.data() + text.at, length);
  text.at += length;
  return static_cast<ssize_t>(length);
}

class PasswdFile : public ::testing::Test {
 protected:
  // Looks name up in bytes through a buffer of size bytes.
  bool find(const std::string& bytes, const char* name, std::size_t size,
            std::size_t chunk = 0) {
    text_ = {bytes, 0, chunk};
    buffer_.assign(size, '\0');
    PasswdReader reader;
    reader.read = readText;
    reader.context = &text_;
    reader.buffer = &buffer_[0];
    reader.size = size;
    return findPasswdName(reader, name, entry_);
  }
  Text text_;
  std::string buffer_;
  PasswdEntry entry_;
};

TEST_F(PasswdFile, FindsTheUserLastInAFileOverSixtyFourKilobytes) {
  std::string bytes;
  for (int i = 0; bytes.size() < 70 * 1024; ++i)
    bytes += "user" + std::to_string(i) + ":x:" + std::to_string(1000 + i) +
             ":100:filler:/home:/bin/false\n";
  bytes += "victim:x:2000:2000::/:/bin/false\n";
  for (std::size_t chunk : {0u, 7u, 4096u}) {
    ASSERT_TRUE(find(bytes, "victim", 64, chunk)) << chunk;
    EXPECT_EQ(entry_.uid, 2000u);
    EXPECT_EQ(entry_.gid, 2000u);
  }
}

// A line that does not fit the buffer with its newline is skipped whole:
// never read as far as the buffer goes, and never is its tail read as a
// line of its own.
TEST_F(PasswdFile, SkipsALineLongerThanTheBufferNeverCutsIt) {
  const std::string victim = "victim:x:2000:2000:";  // 19 bytes
  const std::string tail = "\ntail:x:5:6\n";
  // The buffer holds the line and its newline: read whole.
  ASSERT_TRUE(find(victim + tail, "victim", victim.size() + 1));
  EXPECT_EQ(entry_.gid, 2000u);
  // One byte short of its newline: skipped.
  EXPECT_FALSE(find(victim + tail, "victim", victim.size()));
  // Cut inside the group number, where a cut would read group 2.
  const std::string padded = "victim:x:2000:2000:" + std::string(40, 'g');
  EXPECT_FALSE(find(padded + tail, "victim", 16));
  // The skipped line's tail is no line, and the lines after it are read.
  const std::string fake = std::string(20, 'p') + "fake:x:0:0\n";
  EXPECT_FALSE(find(fake + tail, "fake", 16));
  ASSERT_TRUE(find(fake + tail, "tail", 16, 3));
  EXPECT_EQ(entry_.uid, 5u);
  // A last line without a newline fits as if it had one.
  EXPECT_TRUE(find("a:x:1:2", "a", 8));
  EXPECT_FALSE(find("a:x:1:2", "a", 7));
}

TEST_F(PasswdFile, TakesTheFirstWholeNameOnly) {
  const std::string bytes =
      "zandrel2:x:1:1\n+zandrel:x:9:9\nzandrel:x:373:374\nzandrel:x:5:5\n"
      "last:x:65534:65533";
  ASSERT_TRUE(find(bytes, "zandrel", 64));
  EXPECT_EQ(entry_.uid, 373u);
  EXPECT_EQ(entry_.gid, 374u);
  ASSERT_TRUE(find(bytes, "last", 64, 5));
  EXPECT_EQ(entry_.gid, 65533u);
  for (const char* name : {"zand", "zandrel3", "+zandrel", "", "x"})
    EXPECT_FALSE(find(bytes, name, 64)) << name;
}

TEST(PasswdUid, FindsTheFirstLineOfThatNumber) {
  std::string bytes = "#x:x:42:0\nbin:x:2:2\n_apt:x:42:65534\nother:x:42:1\n";
  Text text = {bytes, 0, 0};
  char buffer[32];
  PasswdReader reader;
  reader.read = readText;
  reader.context = &text;
  reader.buffer = buffer;
  reader.size = sizeof buffer;
  PasswdEntry entry;
  ASSERT_TRUE(findPasswdUid(reader, 42, entry));
  EXPECT_EQ(entry.gid, 65534u);
  EXPECT_FALSE(findPasswdUid(reader, 3, entry));
}

}  // namespace
