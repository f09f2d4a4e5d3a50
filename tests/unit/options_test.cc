// SPDX-License-Identifier: ISC
// Option reading: every option, missing values, value consumption, last wins,
// skipped arguments, and the atoi-like port reading.
#include "options.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the option reader from a table: a row gives an argument list with the outcome and
// settings expected of it, and the parameterized test builds an argv from the row, calls
// readOptions on a fresh ResponderConfig and compares both. Rows that end in an error get the same
// checks, so they also pin what was stored before reading stopped. A second table tries
// readDecimal on its own, and two plain tests cover the message texts and a call without
// arguments. No state passes from one test to the next.
struct OptionCase {
  std::vector<const char*> arguments;  // after the invocation name
  // The settings below are checked even when this is not run. With "--port 1 --src" the outcome is
  // missingSource and the port is still expected to be 1, so values must be stored as they are
  // read, not after the whole list has passed.
  OptionOutcome outcome;
  const char* local;  // expected addresses as dotted text
  // Signed and wider than a port, because the value is expected as readDecimal returns it: "--port
  // --local" gives 0, as "--local" holds no digits after its first sign.
  std::int32_t port;
  const char* source;
  std::int32_t plusCount;
  // From here on the fields have defaults, so a row may stop after plusCount. A row that sets a
  // later field must spell out the ones before it, in this order.
  const char* interfaceName = nullptr;
  // Kept apart from plusCount: "--plus --plus-us --plus" expects a count of 2 and true here.
  bool plusMicros = false;
  // Null stands for an option that never got a value. "--user nobody --user" expects missingUser
  // and still "nobody", since only the second one lacks its value.
  const char* userName = nullptr;
  bool waitForAddress = false;
};

// Turns an address into text, so that a table row can hold it as a plain string and a failed check
// prints something legible.
std::string shown(const IpAddress& address) {
  // INET6_ADDRSTRLEN has room for the longest text of either family and its NUL. The zero fill
  // leaves an empty string if inet_ntop fails and writes nothing.
  char text[INET6_ADDRSTRLEN] = {};
  // The family decides how many bytes are read, 4 for AF_INET and 16 for AF_INET6, so it has to
  // match what the bytes hold.
  inet_ntop(address.family, address.bytes, text, sizeof text);
  return text;
}

// clang-format off
const OptionCase kOptionCases[] = {
    {{},                                             OptionOutcome::run,              "0.0.0.0",         7,    "0.0.0.0",         0},
    {{"help"},                                       OptionOutcome::usage,            "0.0.0.0",         7,    "0.0.0.0",         0},
    {{"help", "--port", "9"},                        OptionOutcome::usage,            "0.0.0.0",         7,    "0.0.0.0",         0},
    {{"--plus", "help"},                             OptionOutcome::run,              "0.0.0.0",         7,    "0.0.0.0",         1},
    {{"Help"},                                       OptionOutcome::run,              "0.0.0.0",         7,    "0.0.0.0",         0},
    {{"--local", "127.0.0.2"},                       OptionOutcome::run,              "127.0.0.2",       7,    "0.0.0.0",         0},
    {{"--src", "10.1.2.3"},                          OptionOutcome::run,              "0.0.0.0",         7,    "10.1.2.3",        0},
    {{"--port", "7007", "--plus", "--plus"},         OptionOutcome::run,              "0.0.0.0",         7007, "0.0.0.0",         2},
    // inet_addr's forms: a single number, and a rejected text.
    {{"--local", "2130706433"},                      OptionOutcome::run,              "127.0.0.1",       7,    "0.0.0.0",         0},
    {{"--src", "1.2.3"},                             OptionOutcome::run,              "0.0.0.0",         7,    "1.2.0.3",         0},
    {{"--local", "bogus"},                           OptionOutcome::run,              "255.255.255.255", 7,    "0.0.0.0",         0},
    {{"--src", "300.1.1.1"},                         OptionOutcome::run,              "0.0.0.0",         7,    "255.255.255.255", 0},
    // A value is taken whatever it holds, even another option.
    {{"--local", "--plus"},                          OptionOutcome::run,              "255.255.255.255", 7,    "0.0.0.0",         0},
    {{"--src", "--port", "9"},                       OptionOutcome::run,              "0.0.0.0",         7,    "255.255.255.255", 0},
    {{"--port", "--local"},                          OptionOutcome::run,              "0.0.0.0",         0,    "0.0.0.0",         0},
    // Missing only when the option is the last argument.
    {{"--local"},                                    OptionOutcome::missingLocal,     "0.0.0.0",         7,    "0.0.0.0",         0},
    {{"--plus", "--port"},                           OptionOutcome::missingPort,      "0.0.0.0",         7,    "0.0.0.0",         1},
    {{"--src"},                                      OptionOutcome::missingSource,    "0.0.0.0",         7,    "0.0.0.0",         0},
    {{"--port", "1", "--src"},                       OptionOutcome::missingSource,    "0.0.0.0",         1,    "0.0.0.0",         0},
    // The last value wins.
    {{"--port", "1", "--port", "2"},                 OptionOutcome::run,              "0.0.0.0",         2,    "0.0.0.0",         0},
    {{"--src", "1.1.1.1", "--src", "0.0.0.0"},       OptionOutcome::run,              "0.0.0.0",         7,    "0.0.0.0",         0},
    // IPv6 literals for both addresses; a rejected one is read as before.
    {{"--local", "::", "--src", "2001:db8::1"},      OptionOutcome::run,              "::",              7,    "2001:db8::1",     0},
    {{"--local", "::1::"},                           OptionOutcome::run,              "255.255.255.255", 7,    "0.0.0.0",         0},
    // "--interface" takes a value like the others.
    {{"--interface", "lo"},                          OptionOutcome::run,              "0.0.0.0",         7,    "0.0.0.0",         0, "lo"},
    {{"--interface", "--plus"},                      OptionOutcome::run,              "0.0.0.0",         7,    "0.0.0.0",         0, "--plus"},
    {{"--interface", "eth0", "--interface", "eth1"}, OptionOutcome::run,              "0.0.0.0",         7,    "0.0.0.0",         0, "eth1"},
    {{"--plus", "--interface"},                      OptionOutcome::missingInterface, "0.0.0.0",         7,    "0.0.0.0",         1},
    {{"--plus-us"},                                  OptionOutcome::run,              "0.0.0.0",         7,    "0.0.0.0",         0, nullptr, true},
    {{"--plus", "--plus-us", "--plus"},              OptionOutcome::run,              "0.0.0.0",         7,    "0.0.0.0",         2, nullptr, true},
    // "--user" too: a name or a number, taken whatever it holds.
    {{"--user", "zandrel", "--plus"},                OptionOutcome::run,              "0.0.0.0",         7,    "0.0.0.0",         1, nullptr, false, "zandrel"},
    {{"--user", "--port", "--user", "65534"},        OptionOutcome::run,              "0.0.0.0",         7,    "0.0.0.0",         0, nullptr, false, "65534"},
    {{"--user", "nobody", "--user"},                 OptionOutcome::missingUser,      "0.0.0.0",         7,    "0.0.0.0",         0, nullptr, false, "nobody"},
    // Unknown, misspelt or joined forms are skipped silently.
    {{"--port=9", "-plus", "--PLUS", "extra", "--plus", "--plus-ms", "--interface=lo"}, OptionOutcome::run,              "0.0.0.0",         7,    "0.0.0.0",         1},
    {{"--wait=1", "-wait", "--WAIT"},                OptionOutcome::run,              "0.0.0.0",         7,    "0.0.0.0",         0},
    {{"--interface", "br-lan", "--wait"},            OptionOutcome::run,              "0.0.0.0",         7,    "0.0.0.0",         0, "br-lan", false, nullptr, true},
    // As a value it is the value, not the option.
    {{"--interface", "--wait"},                      OptionOutcome::run,              "0.0.0.0",         7,    "0.0.0.0",         0, "--wait"},
};
// clang-format on

class OptionTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTable, ReadsConfigAndOutcome) {
  const OptionCase& c = GetParam();
  // The reader's first argument is the invocation name, so the row's own arguments start at index
  // 1. No null pointer is put after the last one, unlike in main's argv, so readOptions must stop
  // by the count.
  std::vector<const char*> argv = {"zandrel"};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  ResponderConfig config;
  EXPECT_EQ(readOptions(static_cast<int>(argv.size()), argv.data(), config),
            c.outcome);
  EXPECT_EQ(shown(config.localAddress), c.local);
  EXPECT_EQ(config.portNumber, c.port);
  EXPECT_EQ(shown(config.sourceFilter), c.source);
  EXPECT_EQ(config.plusCount, c.plusCount);
  EXPECT_EQ(config.plusMicros, c.plusMicros);
  EXPECT_EQ(config.waitForAddress, c.waitForAddress);
  // Either option alone turns the mode on: "--plus-us" leaves the count at 0 and must still make
  // this true.
  EXPECT_EQ(isPlusMode(config), c.plusCount != 0 || c.plusMicros);
  // Null is checked apart from text, so an option that was not given cannot pass for one given an
  // empty value.
  if (c.interfaceName == nullptr) {
    EXPECT_EQ(config.interfaceName, nullptr);
  } else {
    EXPECT_STREQ(config.interfaceName, c.interfaceName);
  }
  if (c.userName == nullptr) {
    EXPECT_EQ(config.userName, nullptr);
  } else {
    EXPECT_STREQ(config.userName, c.userName);
  }
}

// Each row becomes a test of its own, named by its index, so one failing row does not hide the
// rest. A row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Options, OptionTable,
                         ::testing::ValuesIn(kOptionCases));

struct DecimalCase {
  // Passed straight to readDecimal, without readOptions, so a failure here lies in the number
  // reading and not in the handling of arguments.
  const char* text;
  std::int32_t value;
};

// "--port" takes the next argument whatever it holds and reads it like the
// target's atoi, saturating beyond the 32-bit range.
const DecimalCase kDecimalCases[] = {
    {"42", 42},
    {" \t\n42", 42},
    {"+42", 42},
    {"80x", 80},
    {"abc", 0},
    {"", 0},
    {"-", 0},
    {"+-1", 0},
    {"- 1", 0},
    {"-1", -1},
    {"65543", 65543},
    {"0007", 7},
    {"2147483647", 2147483647},
    {"2147483648", INT32_MAX},
    {"99999999999999999999999", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"-2147483649", INT32_MIN},
    {"-99999999999999999999999", INT32_MIN},
};

class DecimalTable : public ::testing::TestWithParam<DecimalCase> {};

// One optional sign may follow the blanks, so "+-1" and "- 1" stop before any digit and give 0.
// "65543" must come back whole: cut to 16 bits it would be 7, which is the default port.
TEST_P(DecimalTable, ReadsLikeAtoi) {
  EXPECT_EQ(readDecimal(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Options, DecimalTable,
                         ::testing::ValuesIn(kDecimalCases));

// Compares the texts byte for byte, with the newline each one ends in, so a caller can print them
// as they are.
TEST(OptionMessages, ExactLines) {
  EXPECT_STREQ(optionMessage(OptionOutcome::usage),
               "usage: Zandrel [--local LocalIP] [--port Port] [--src "
               "SourceIP] [--plus]\n");
  EXPECT_STREQ(optionMessage(OptionOutcome::missingLocal),
               "Please assign local IP address!\n");
  EXPECT_STREQ(optionMessage(OptionOutcome::missingPort),
               "Please assign port number!\n");
  EXPECT_STREQ(optionMessage(OptionOutcome::missingSource),
               "Please assign source IP address!\n");
  EXPECT_STREQ(optionMessage(OptionOutcome::missingInterface),
               "Please assign interface name!\n");
  EXPECT_STREQ(optionMessage(OptionOutcome::missingUser),
               "Please assign user name!\n");
  // There is nothing to say for run, and the result is null rather than "", so a caller must test
  // it before printing.
  EXPECT_EQ(optionMessage(OptionOutcome::run), nullptr);
}

// A program can be started with a count of 0, without even an invocation name. The reader must
// then leave argv alone, which is null here, and keep the defaults.
TEST(OptionOutcomes, EmptyArgumentVectorRuns) {
  ResponderConfig config;
  EXPECT_EQ(readOptions(0, nullptr, config), OptionOutcome::run);
  EXPECT_EQ(config.portNumber, 7);
}

}  // namespace
