// SPDX-License-Identifier: ISC
// The time text: UTC calendar fields and six-digit microseconds, checked
// against the C library's own UTC conversion.
#include "stats/time_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

struct TimeCase {
  std::int64_t seconds;
  std::uint32_t micros;
  const char* text;
};

const TimeCase kTimeCases[] = {
    {0, 0, "1970-01-01T00:00:00.000000"},
    {1797768005, 42, "2026-12-20T12:00:05.000042"},
    {1797768005, 7, "2026-12-20T12:00:05.000007"},
    {1797768005, 999999, "2026-12-20T12:00:05.999999"},
    {951782400, 0, "2000-02-29T00:00:00.000000"},   // leap day of a 400 year
    {4107456000, 1, "2100-02-28T00:00:00.000001"},  // 2100 is no leap year
    {4107542400, 1, "2100-03-01T00:00:00.000001"},
    {2147483647, 0, "2038-01-19T03:14:07.000000"},  // last 32-bit second
    {2147483648, 0, "2038-01-19T03:14:08.000000"},
    {2190499200, 0, "2039-06-01T00:00:00.000000"},
    {4294967295, 0, "2106-02-07T06:28:15.000000"},  // last unsigned second
    {4294967296, 999999, "2106-02-07T06:28:16.999999"},
    {-1, 500000, "1969-12-31T23:59:59.500000"},
    {253402300799, 0, "9999-12-31T23:59:59.000000"},
    {253402300800, 0, "10000-01-01T00:00:00.000000"},
    {-62135596800, 0, "1-01-01T00:00:00.000000"},
    {-62135596801, 0, "0-12-31T23:59:59.000000"},
    // The ends of the 64-bit range, far beyond what the C library converts.
    {INT64_MAX, 999999, "292277026596-12-04T15:30:07.999999"},
    {INT64_MIN, 0, "-292277022657-01-27T08:29:52.000000"},
};

class TimeTable : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeTable, FormatsUtc) {
  char text[kTimeTextSize];
  EXPECT_STREQ(formatTimeText(text, GetParam().seconds, GetParam().micros),
               GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(TimeText, TimeTable, ::testing::ValuesIn(kTimeCases));

// Every text of the device's lifetime is 26 characters, whatever the digits.
TEST(TimeText, FixedWidthAndSameAsCLibrary) {
  for (std::int64_t seconds = 0; seconds < 4294967296LL;
       seconds += 86400LL * 37 + 3599) {
    char text[kTimeTextSize];
    formatTimeText(text, seconds,
                   static_cast<std::uint32_t>(seconds % 1000000));
    ASSERT_EQ(std::string(text).size(), 26u) << text;
    const std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm fields;
    ASSERT_NE(gmtime_r(&moment, &fields), nullptr);
    char expected[kTimeTextSize];
    std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S", &fields);
    ASSERT_EQ(std::string(text, 19), expected) << seconds;
  }
}

TEST(TimeText, WallTimeInMicroseconds) {
  char text[kTimeTextSize];
  EXPECT_STREQ(formatWallTime(text, timespec{1797768005, 999999999}),
               "2026-12-20T12:00:05.999999");
  EXPECT_STREQ(formatWallTime(text, timespec{1797768005, 999}),
               "2026-12-20T12:00:05.000000");
  // A clock past 2038 needs the 64-bit time_t the build asks for.
  EXPECT_STREQ(formatWallTime(text, timespec{2147483648, 500000000}),
               "2038-01-19T03:14:08.500000");
  EXPECT_STREQ(formatWallTime(text, timespec{4294967296, 1000}),
               "2106-02-07T06:28:16.000001");
}

// The time zone plays no part: the text is UTC on a device set to any zone.
TEST(TimeText, IgnoresTimeZone) {
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();
  char text[kTimeTextSize];
  EXPECT_STREQ(formatTimeText(text, 0, 0), "1970-01-01T00:00:00.000000");
  getCurTimeStamp(text);
  EXPECT_EQ(std::string(text).size(), 26u);
  const std::time_t now = std::time(nullptr);
  std::tm fields;
  gmtime_r(&now, &fields);
  char hour[3];
  std::strftime(hour, sizeof hour, "%H", &fields);
  // Off by one at most if the hour turns between the two readings.
  const int shown = std::atoi(std::string(text + 11, 2).c_str());
  EXPECT_LE((std::atoi(hour) - shown + 24) % 24, 1);
  unsetenv("TZ");
  tzset();
}

}  // namespace
