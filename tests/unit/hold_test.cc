// SPDX-License-Identifier: ISC
// The hold's plan: one second from the arrival stamp when the datagram was
// taken in promptly, from take-in when it waited or the wall clock cannot be
// trusted, a plain second's sleep without a clock; and the plan carried out.
#include "hold.h"

#include <gtest/gtest.h>

namespace {

// Take-in at wall 1000.5 s and monotonic 50.25 s unless a case says other.
struct PlanCase {
  const char* what;
  timespec arrival;
  bool inMicroseconds;
  TakeInClocks takenIn;
  HoldPlan plan;
};

TakeInClocks clocksAt(timespec wall, timespec monotonic) {
  TakeInClocks clocks;
  clocks.wallKnown = true;
  clocks.wall = wall;
  clocks.monotonicKnown = true;
  clocks.monotonic = monotonic;
  return clocks;
}

TakeInClocks withoutWall(TakeInClocks clocks) {
  clocks.wallKnown = false;
  return clocks;
}

TakeInClocks withoutMonotonic(TakeInClocks clocks) {
  clocks.monotonicKnown = false;
  return clocks;
}

const TakeInClocks kTakenIn = clocksAt({1000, 500000000}, {50, 250000000});

// clang-format off
const PlanCase kPlanCases[] = {
    {"prompt",                              {1000, 499950000},       false, kTakenIn,                                        {true, {51, 249950000}}},
    {"stamped at take-in",                  {1000, 500000000},       false, kTakenIn,                                        {true, {51, 250000000}}},
    {"at the threshold",                    {1000, 490000000},       false, kTakenIn,                                        {true, {51, 240000000}}},
    {"just past the threshold",             {1000, 489999999},       false, kTakenIn,                                        {true, {51, 250000000}}},
    {"queued behind a hold",                {999, 700000000},        false, kTakenIn,                                        {true, {51, 250000000}}},
    {"queued for seconds",                  {990, 500000000},        false, kTakenIn,                                        {true, {51, 250000000}}},
    // The wall clock stepped between arrival and take-in.
    {"stepped back",                        {1000, 500000001},       false, kTakenIn,                                        {true, {51, 250000000}}},
    {"stepped back by seconds",             {1003, 0},               false, kTakenIn,                                        {true, {51, 250000000}}},
    {"stepped forward",                     {1000, 300000000},       false, kTakenIn,                                        {true, {51, 250000000}}},
    // Nanoseconds carried across a second, in the wait and in the deadline.
    {"wait across a second",                {999, 999990000},        false, clocksAt({1000, 10000}, {50, 250000000}),        {true, {51, 249980000}}},
    {"deadline borrows a second",           {1000, 499995000},       false, clocksAt({1000, 500000000}, {50, 100}),          {true, {50, 999995100}}},
    {"queued, monotonic at a second's end", {900, 0},                false, clocksAt({1000, 500000000}, {50, 999999999}),    {true, {51, 999999999}}},
    // Past the signed 32-bit second.
    {"after 2038",                          {2147483647, 999999000}, false, clocksAt({2147483648LL, 1000}, {50, 250000000}), {true, {51, 249998000}}},
    // A microsecond stamp counts from the end of its microsecond.
    {"us, prompt",                          {1000, 499950000},       true,  kTakenIn,                                        {true, {51, 249950999}}},
    {"us, at take-in's microsecond",        {1000, 500000000},       true,  kTakenIn,                                        {true, {51, 250000000}}},
    {"us, at the threshold",                {1000, 490000000},       true,  kTakenIn,                                        {true, {51, 240000999}}},
    {"us, just past the threshold",         {1000, 489999000},       true,  kTakenIn,                                        {true, {51, 250000000}}},
    {"us, wait across a second",            {999, 999999000},        true,  clocksAt({1000, 10000}, {50, 250000000}),        {true, {51, 249989999}}},
    // Without the wall clock: from take-in; without the monotonic clock:
    // one second from now.
    {"no wall clock",                       {1000, 499950000},       false, withoutWall(kTakenIn),                           {true, {51, 250000000}}},
    {"no monotonic clock",                  {1000, 499950000},       false, withoutMonotonic(kTakenIn),                      {false, {0, 0}}},
    {"no clock at all",                     {1000, 499950000},       true,  withoutWall(withoutMonotonic(kTakenIn)),         {false, {0, 0}}},
};
// clang-format on

void PrintTo(const PlanCase& c, std::ostream* out) {
  *out << c.what;
}

class HoldPlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(HoldPlanTable, HoldsOneSecondFromArrivalOrTakeIn) {
  const PlanCase& c = GetParam();
  const HoldPlan plan = planHold(c.arrival, c.inMicroseconds, c.takenIn);
  EXPECT_EQ(plan.untilDeadline, c.plan.untilDeadline) << c.what;
  if (!c.plan.untilDeadline) return;
  EXPECT_EQ(plan.deadline.tv_sec, c.plan.deadline.tv_sec) << c.what;
  EXPECT_EQ(plan.deadline.tv_nsec, c.plan.deadline.tv_nsec) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Hold, HoldPlanTable, ::testing::ValuesIn(kPlanCases));

TEST(Hold, WakesTheMarginBeforeTheDeadline) {
  const timespec within = wakeTimeFor({51, 250000000});
  EXPECT_EQ(within.tv_sec, 51);
  EXPECT_EQ(within.tv_nsec, 250000000 - kWakeMarginNanoseconds);
  const timespec borrowing = wakeTimeFor({51, 100});
  EXPECT_EQ(borrowing.tv_sec, 50);
  EXPECT_EQ(borrowing.tv_nsec, 1000000000 + 100 - kWakeMarginNanoseconds);
}

// A system for the hold in memory: a monotonic clock that moves on with
// each reading and each sleep, and a record of what was asked of it.
struct FakeSystem {
  bool sleepWorks = true;
  int readingsBeforeLoss = -1;  // -1: the clock never goes away
  timespec now = {};
  int sleepsUntil = 0;
  timespec wokeFor = {};
  int sleepsFor = 0;
  timespec sleptFor = {};
  int readings = 0;
};

FakeSystem fake;

constexpr long kReadingStep = 20000;  // 20 us per reading of the clock

long long nanosOf(const timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

timespec timeOf(long long nanos) {
  return {static_cast<time_t>(nanos / 1000000000LL),
          static_cast<long>(nanos % 1000000000LL)};
}

bool fakeSleep(int flags, const timespec& time) {
  if (flags == TIMER_ABSTIME) {
    ++fake.sleepsUntil;
    fake.wokeFor = time;
    if (!fake.sleepWorks) return false;
    if (nanosOf(time) > nanosOf(fake.now)) fake.now = time;
    return true;
  }
  ++fake.sleepsFor;
  fake.sleptFor = time;
  if (!fake.sleepWorks) return false;
  fake.now = timeOf(nanosOf(fake.now) + nanosOf(time));
  return true;
}

bool fakeReadClock(clockid_t clock, timespec& now) {
  EXPECT_EQ(clock, CLOCK_MONOTONIC);
  if (fake.readingsBeforeLoss == fake.readings) return false;
  ++fake.readings;
  fake.now = timeOf(nanosOf(fake.now) + kReadingStep);
  now = fake.now;
  return true;
}

const HoldCalls kFakeCalls = {fakeSleep, fakeReadClock};

struct WaitCase {
  const char* what;
  bool sleepWorks;
  int readingsBeforeLoss;
  bool sleepsForRest;  // the rest is slept, not read off the clock
  timespec rest;       // what the sleep for the rest was asked for
};

// clang-format off
const WaitCase kWaitCases[] = {
    {"sleep, then the clock",                        true,  -1, false, {}},
    {"no sleep: the clock alone",                    false, -1, false, {}},
    {"clock lost after the sleep: the margin slept", true,  0,  true,  {0, kWakeMarginNanoseconds}},
    {"clock lost within the margin",                 true,  3,  true,  {0, kWakeMarginNanoseconds}},
    {"neither: the whole second asked for",          false, 0,  true,  {1, 0}},
};
// clang-format on

class WaitTable : public ::testing::TestWithParam<WaitCase> {};

// The sleep ends the margin before the deadline, and the hold never
// returns before it while anything can tell the time.
TEST_P(WaitTable, SleepsToTheMarginAndNeverEndsEarly) {
  const WaitCase& c = GetParam();
  fake = FakeSystem{};
  fake.sleepWorks = c.sleepWorks;
  fake.readingsBeforeLoss = c.readingsBeforeLoss;
  fake.now = {50, 100000000};
  const timespec deadline = {51, 250000};
  carryOutHold({true, deadline}, kFakeCalls);
  const timespec wake = wakeTimeFor(deadline);
  EXPECT_EQ(fake.sleepsUntil, 1) << c.what;
  EXPECT_EQ(fake.wokeFor.tv_sec, wake.tv_sec) << c.what;
  EXPECT_EQ(fake.wokeFor.tv_nsec, wake.tv_nsec) << c.what;
  EXPECT_EQ(fake.sleepsFor, c.sleepsForRest ? 1 : 0) << c.what;
  if (c.sleepsForRest) {
    EXPECT_EQ(fake.sleptFor.tv_sec, c.rest.tv_sec) << c.what;
    EXPECT_EQ(fake.sleptFor.tv_nsec, c.rest.tv_nsec) << c.what;
  }
  if (c.sleepWorks) {
    EXPECT_GE(nanosOf(fake.now), nanosOf(deadline)) << c.what;
  }
  // After a sleep the clock covers the margin alone, a few readings.
  if (c.sleepWorks && !c.sleepsForRest) {
    EXPECT_LE(fake.readings, kWakeMarginNanoseconds / kReadingStep + 1)
        << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Hold, WaitTable, ::testing::ValuesIn(kWaitCases));

// With no clock at take-in there is no deadline to sleep to: a whole
// second from now.
TEST(Hold, WithoutClockSleepsOneWholeSecond) {
  fake = FakeSystem{};
  carryOutHold(HoldPlan{}, kFakeCalls);
  EXPECT_EQ(fake.sleepsUntil, 0);
  ASSERT_EQ(fake.sleepsFor, 1);
  EXPECT_EQ(fake.sleptFor.tv_sec, 1);
  EXPECT_EQ(fake.sleptFor.tv_nsec, 0);
}

}  // namespace
