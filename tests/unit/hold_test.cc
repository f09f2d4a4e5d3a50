// SPDX-License-Identifier: ISC
// The hold's deadline: one second from the arrival stamp when the datagram
// was taken in promptly, from take-in when it waited or the wall clock
// cannot be trusted; and the wake-up before it.
#include "hold.h"

#include <gtest/gtest.h>

namespace {

// Take-in at wall 1000.5 s and monotonic 50.25 s unless a case says other.
struct DeadlineCase {
  const char* what;
  timespec arrival;
  TakeInClocks takenIn;
  timespec deadline;
};

TakeInClocks clocksAt(timespec wall, timespec monotonic) {
  TakeInClocks clocks;
  clocks.wallKnown = true;
  clocks.wall = wall;
  clocks.monotonic = monotonic;
  return clocks;
}

const TakeInClocks kTakenIn = clocksAt({1000, 500000000}, {50, 250000000});

const DeadlineCase kDeadlineCases[] = {
    {"prompt", {1000, 499950000}, kTakenIn, {51, 249950000}},
    {"stamped at take-in", {1000, 500000000}, kTakenIn, {51, 250000000}},
    {"at the threshold", {1000, 490000000}, kTakenIn, {51, 240000000}},
    {"just past the threshold", {1000, 489999999}, kTakenIn, {51, 250000000}},
    {"queued behind a hold", {999, 700000000}, kTakenIn, {51, 250000000}},
    {"queued for seconds", {990, 500000000}, kTakenIn, {51, 250000000}},
    // The wall clock stepped between arrival and take-in.
    {"stepped back", {1000, 500000001}, kTakenIn, {51, 250000000}},
    {"stepped back by seconds", {1003, 0}, kTakenIn, {51, 250000000}},
    {"stepped forward", {1000, 300000000}, kTakenIn, {51, 250000000}},
    // Nanoseconds carried across a second, in the wait and in the deadline.
    {"wait across a second",
     {999, 999990000},
     clocksAt({1000, 10000}, {50, 250000000}),
     {51, 249980000}},
    {"deadline borrows a second",
     {1000, 499995000},
     clocksAt({1000, 500000000}, {50, 100}),
     {50, 999995100}},
    {"queued, monotonic at a second's end",
     {900, 0},
     clocksAt({1000, 500000000}, {50, 999999999}),
     {51, 999999999}},
    // Past the signed 32-bit second.
    {"after 2038",
     {2147483647, 999999000},
     clocksAt({2147483648LL, 1000}, {50, 250000000}),
     {51, 249998000}},
};

class DeadlineTable : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(DeadlineTable, HoldsOneSecondFromArrivalOrTakeIn) {
  const DeadlineCase& c = GetParam();
  const timespec deadline = holdDeadline(c.arrival, c.takenIn);
  EXPECT_EQ(deadline.tv_sec, c.deadline.tv_sec) << c.what;
  EXPECT_EQ(deadline.tv_nsec, c.deadline.tv_nsec) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Hold, DeadlineTable,
                         ::testing::ValuesIn(kDeadlineCases));

TEST(Hold, WithoutWallClockCountsFromTakeIn) {
  TakeInClocks takenIn = kTakenIn;
  takenIn.wallKnown = false;
  const timespec deadline = holdDeadline({1000, 499950000}, takenIn);
  EXPECT_EQ(deadline.tv_sec, 51);
  EXPECT_EQ(deadline.tv_nsec, 250000000);
}

TEST(Hold, WakesTheMarginBeforeTheDeadline) {
  const timespec within = wakeTimeFor({51, 250000000});
  EXPECT_EQ(within.tv_sec, 51);
  EXPECT_EQ(within.tv_nsec, 250000000 - kWakeMarginNanoseconds);
  const timespec borrowing = wakeTimeFor({51, 100});
  EXPECT_EQ(borrowing.tv_sec, 50);
  EXPECT_EQ(borrowing.tv_nsec, 1000000000 + 100 - kWakeMarginNanoseconds);
}

}  // namespace
