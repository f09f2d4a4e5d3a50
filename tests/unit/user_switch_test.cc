// SPDX-License-Identifier: ISC
// A user given as a number: digits alone, within the range of an id.
#include "user_switch.h"

#include <gtest/gtest.h>

namespace {

struct NumberCase {
  const char* text;
  bool isNumber;
  unsigned number;
};

const NumberCase kNumberCases[] = {
    {"0", true, 0},
    {"65534", true, 65534},
    {"0042", true, 42},
    {"4294967294", true, 4294967294u},
    // (uid_t)-1 means "unchanged" to setuid, so it is no user.
    {"4294967295", false, 0},
    {"99999999999999999999", false, 0},
    {"", false, 0},
    {"zandrel", false, 0},
    {"12ab", false, 0},
    {"-1", false, 0},
    {"+5", false, 0},
    {" 5", false, 0},
};

class UserNumberTable : public ::testing::TestWithParam<NumberCase> {};

TEST_P(UserNumberTable, ReadsDigitsOnly) {
  unsigned number = 0;
  EXPECT_EQ(readUserNumber(GetParam().text, number), GetParam().isNumber);
  if (GetParam().isNumber) {
    EXPECT_EQ(number, GetParam().number);
  }
}

INSTANTIATE_TEST_SUITE_P(UserSwitch, UserNumberTable,
                         ::testing::ValuesIn(kNumberCases));

struct PasswdCase {
  const char* name;
  bool found;
  unsigned uid;
  unsigned gid;
};

// A gateway's passwd file, with the lines a hand-edited one may have.
const char kPasswd[] =
    "root:x:0:0:root:/root:/bin/ash\n"
    "daemon:*:1:1:daemon:/var:/bin/false\n"
    "zandrel:x:373:374:zandrel:/var/empty:/bin/false\n"
    "short:x:12\n"
    "badid:x:1a:5::/:/bin/false\n"
    "nogid:x:7::\n"
    "\n"
    "zandrel2:x:500:500\n"
    "last:x:65534:65533:nobody:/var:/bin/false";

const PasswdCase kPasswdCases[] = {
    {"root", true, 0, 0},
    {"zandrel", true, 373, 374},
    {"zandrel2", true, 500, 500},
    // The file's last line needs no newline.
    {"last", true, 65534, 65533},
    // A whole first field only: no prefix, no longer name.
    {"zand", false, 0, 0},
    {"zandrel3", false, 0, 0},
    {"x", false, 0, 0},
    // Lines without numbers in both places name nobody.
    {"short", false, 0, 0},
    {"badid", false, 0, 0},
    {"nogid", false, 0, 0},
    {"", false, 0, 0},
    {"nosuch", false, 0, 0},
};

class PasswdTable : public ::testing::TestWithParam<PasswdCase> {};

TEST_P(PasswdTable, FindsTheNamedLine) {
  unsigned uid = 99, gid = 99;
  EXPECT_EQ(
      findPasswdEntry(kPasswd, sizeof kPasswd - 1, GetParam().name, uid, gid),
      GetParam().found);
  if (GetParam().found) {
    EXPECT_EQ(uid, GetParam().uid);
    EXPECT_EQ(gid, GetParam().gid);
  } else {
    EXPECT_EQ(uid, 99u);
    EXPECT_EQ(gid, 99u);
  }
}

INSTANTIATE_TEST_SUITE_P(UserSwitch, PasswdTable,
                         ::testing::ValuesIn(kPasswdCases));

// Only the given length is read: a line cut by it is not taken whole.
TEST(Passwd, ReadsOnlyTheGivenLength) {
  const char text[] = "a:x:1:2\nb:x:3:4\n";
  unsigned uid = 0, gid = 0;
  EXPECT_TRUE(findPasswdEntry(text, 8, "a", uid, gid));
  EXPECT_FALSE(findPasswdEntry(text, 8, "b", uid, gid));
  EXPECT_TRUE(findPasswdEntry(text, 15, "b", uid, gid));
  EXPECT_EQ(gid, 4u);
  EXPECT_FALSE(findPasswdEntry(text, 14, "b", uid, gid));
}

}  // namespace
