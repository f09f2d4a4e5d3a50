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

}  // namespace
