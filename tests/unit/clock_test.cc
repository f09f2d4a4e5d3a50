// SPDX-License-Identifier: ISC
// The clocks the responder reads: the wall clock is the one the kernel
// stamps arrivals with, and any clock is read as the C library reads it.
#include "clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

std::int64_t nanos(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool wallThroughRead(timespec& now) {
  return readClock(CLOCK_REALTIME, now);
}
bool monotonicThroughRead(timespec& now) {
  return readClock(CLOCK_MONOTONIC, now);
}
bool wallClock(timespec& now) {
  now = readWallClock();
  return true;
}

// Each way of reading, and the clock of the C library it must agree with.
struct ClockCase {
  const char* what;
  clockid_t clock;
  bool (*read)(timespec&);
};

const ClockCase kClockCases[] = {
    {"readClock, wall", CLOCK_REALTIME, wallThroughRead},
    {"readClock, monotonic", CLOCK_MONOTONIC, monotonicThroughRead},
    {"readWallClock", CLOCK_REALTIME, wallClock},
};

class ClockTable : public ::testing::TestWithParam<ClockCase> {};

// The reading lies between two of the C library's own.
TEST_P(ClockTable, ReadsTheClockNamed) {
  const ClockCase& c = GetParam();
  timespec before;
  clock_gettime(c.clock, &before);
  timespec now = {};
  ASSERT_TRUE(c.read(now)) << c.what;
  timespec after;
  clock_gettime(c.clock, &after);
  EXPECT_LE(nanos(before), nanos(now)) << c.what;
  EXPECT_LE(nanos(now), nanos(after)) << c.what;
  EXPECT_GE(now.tv_nsec, 0) << c.what;
  EXPECT_LT(now.tv_nsec, 1000000000) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Clock, ClockTable, ::testing::ValuesIn(kClockCases));

}  // namespace
