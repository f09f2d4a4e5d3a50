// SPDX-License-Identifier: ISC
// The reflector's options: defaults, every value read, every bad value
// with its line, the echo mode's options skipped with their values, and
// the allowed lists' matching.
#include "reflector_options.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Puts a program name in front, as main's argv has one, so the options under test start at index
// 1. The vector holds pointers alone, so the texts must outlive it; the string literals passed
// here do.
std::vector<const char*> command(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "zandrel");
  return arguments;
}

// Reads a command line into the caller's config and problem, neither of which is reset first, so
// each case needs fresh ones. The array has no null pointer after its last entry, which leaves the
// count as the sole mark of its end. The array goes when this returns but the texts do not, so a
// pointer to one of them in problem can still be compared afterwards.
bool readAll(std::vector<const char*> arguments, StampConfig& config,
             StampOptionProblem& problem) {
  const auto argv = command(arguments);
  return readStampOptions(static_cast<int>(argv.size()), argv.data(), config,
                          problem);
}

TEST(StampOptions, DefaultsAndEveryValue) {
  StampConfig config;
  StampOptionProblem problem;
  ASSERT_TRUE(readAll({"--stamp"}, config, problem));
  EXPECT_EQ(config.portNumber, 862);
  EXPECT_EQ(config.maxTtl, 255);
  EXPECT_FALSE(config.stateful);
  EXPECT_FALSE(config.ptp);
  EXPECT_FALSE(config.localGiven);
  EXPECT_EQ(config.allowedPrefixCount, 0u);
  EXPECT_EQ(config.allowedPortCount, 0u);

  // A second config, so that nothing read here rests on the first call. The port and the TTL stand
  // at the ends of their ranges, 65535 and 1.
  StampConfig set;
  ASSERT_TRUE(readAll(
      {"--stamp", "--port", "65535", "--max-ttl", "1", "--stateful", "--ptp",
       "--allow", "192.0.2.0/24", "--allow", "2001:db8::1", "--allow-ports",
       "5", "--allow-ports", "1000-2000", "--local", "::1"},
      set, problem));
  EXPECT_EQ(set.portNumber, 65535);
  EXPECT_EQ(set.maxTtl, 1);
  EXPECT_TRUE(set.stateful);
  EXPECT_TRUE(set.ptp);
  EXPECT_TRUE(set.localGiven);
  ASSERT_EQ(set.allowedPrefixCount, 2u);
  EXPECT_EQ(set.allowedPrefixes[0].address.family, AF_INET);
  EXPECT_EQ(set.allowedPrefixes[0].length, 24);
  EXPECT_EQ(set.allowedPrefixes[1].address.family, AF_INET6);
  // Without a slash the prefix is the whole address, so its length is the family's full width.
  EXPECT_EQ(set.allowedPrefixes[1].length, 128);
  ASSERT_EQ(set.allowedPortCount, 2u);
  // A single port is kept as a range whose two ends are equal.
  EXPECT_EQ(set.allowedPorts[0].first, 5);
  EXPECT_EQ(set.allowedPorts[0].last, 5);
  EXPECT_EQ(set.allowedPorts[1].first, 1000);
  EXPECT_EQ(set.allowedPorts[1].last, 2000);
}

TEST(StampOptions, EchoOptionsAndTheirValuesAreSkipped) {
  StampConfig config;
  StampOptionProblem problem;
  // A value of an echo option is never read as a reflector's option.
  ASSERT_TRUE(readAll({"--stamp", "--src", "--ptp", "--user", "--stateful",
                       "--plus", "--interface", "--max-ttl", "unknown"},
                      config, problem));
  // Here --ptp is the value of --src, --stateful that of --user and --max-ttl that of --interface,
  // while --plus takes none. Were --max-ttl read as an option, "unknown" would be its value and
  // the call above would fail.
  EXPECT_FALSE(config.ptp);
  EXPECT_FALSE(config.stateful);
  EXPECT_EQ(config.maxTtl, 255);
  // The counts include the program name. The vector is a temporary, but it lasts until the call
  // that uses its data has returned.
  EXPECT_TRUE(isStampMode(3, command({"--plus", "--stamp"}).data()));
  EXPECT_FALSE(isStampMode(2, command({"--plus"}).data()));
}

// The arguments go after --stamp; line is the whole message expected, with its newline.
struct BadValue {
  std::vector<const char*> arguments;
  const char* line;
};

// Each option is tried just outside both ends of its range and with its value missing. Text before
// or after the digits is refused too: " 80" is not trimmed, so its blank shows in the message as a
// second space.
const BadValue kBadValues[] = {
    {{"--port", "0"},
     "zandrel: --port 0 is not allowed: a port from 1 to 65535\n"},
    {{"--port", "65536"},
     "zandrel: --port 65536 is not allowed: a port from 1 to 65535\n"},
    {{"--port", "80x"},
     "zandrel: --port 80x is not allowed: a port from 1 to 65535\n"},
    {{"--port", " 80"},
     "zandrel: --port  80 is not allowed: a port from 1 to 65535\n"},
    {{"--port"}, "zandrel: --port needs a value: a port from 1 to 65535\n"},
    {{"--max-ttl", "0"},
     "zandrel: --max-ttl 0 is not allowed: a TTL from 1 to 255\n"},
    {{"--max-ttl", "256"},
     "zandrel: --max-ttl 256 is not allowed: a TTL from 1 to 255\n"},
    {{"--max-ttl", "-1"},
     "zandrel: --max-ttl -1 is not allowed: a TTL from 1 to 255\n"},
    {{"--max-ttl", ""},
     "zandrel: --max-ttl  is not allowed: a TTL from 1 to 255\n"},
    {{"--max-ttl"}, "zandrel: --max-ttl needs a value: a TTL from 1 to 255\n"},
};

TEST(StampOptions, BadValuesNameTheOptionTheValueAndWhatIsAllowed) {
  for (const BadValue& bad : kBadValues) {
    StampConfig config;
    StampOptionProblem problem;
    std::vector<const char*> arguments = {"--stamp"};
    // Appended last, so that a lone --port ends the command line and has no value to take.
    arguments.insert(arguments.end(), bad.arguments.begin(),
                     bad.arguments.end());
    ASSERT_FALSE(readAll(arguments, config, problem)) << bad.line;
    char line[512];
    formatStampProblem("zandrel", problem, line, sizeof line);
    EXPECT_STREQ(line, bad.line);
  }
}

// Texts each list refuses, and the option's allowed text they are met with.
TEST(StampOptions, ListEntriesThatAreRefused) {
  // Short and hexadecimal IPv4 forms, which inet_aton would take, are refused, as are zones and
  // blanks. A length must be all digits, not empty, and at most 32 or 128 by family.
  const char* const badPrefixes[] = {"10/8",
                                     "10.0.0",
                                     "10.0.0.0/33",
                                     "256.0.0.1",
                                     "1.2.3.4.5",
                                     "1.2.3.4/",
                                     "1.2.3.4/8x",
                                     "2001:db8::/129",
                                     "fe80::1%lo",
                                     "2001:db8::g",
                                     "",
                                     "0x0a.0.0.1",
                                     "1.2.3.4 ",
                                     "::ffff:1.2.3.4/97x"};
  for (const char* text : badPrefixes) {
    StampConfig config;
    StampOptionProblem problem;
    // No --stamp is given here: the reader does not ask for it, so the refusal is the list entry's
    // own.
    EXPECT_FALSE(readAll({"--allow", text}, config, problem)) << text;
    EXPECT_STREQ(problem.option, "--allow");
    EXPECT_STREQ(problem.value, text);
  }
  // Both ends must be present and from 1 to 65535, the first not above the last, with no blanks
  // and no third number.
  const char* const badRanges[] = {"0",    "65536",   "5-4", "5-",
                                   "-5",   "1-2-3",   "a",   "1 - 2",
                                   "0-10", "10-65536"};
  for (const char* text : badRanges) {
    StampConfig config;
    StampOptionProblem problem;
    EXPECT_FALSE(readAll({"--allow-ports", text}, config, problem)) << text;
    EXPECT_STREQ(problem.option, "--allow-ports");
  }
  // One entry more than a list holds.
  std::vector<const char*> many;
  // The <= makes one pair more than the list holds. The same port each time shows that repeats are
  // not merged but take a place each.
  for (size_t i = 0; i <= kMaxAllowedPortRanges; ++i) {
    many.push_back("--allow-ports");
    many.push_back("7000");
  }
  StampConfig config;
  StampOptionProblem problem;
  EXPECT_FALSE(readAll(many, config, problem));
  // The entries that fitted stay counted after the refusal; the one too many is not.
  EXPECT_EQ(config.allowedPortCount, kMaxAllowedPortRanges);
}

IpAddress address(const char* text) {
  IpAddress result;
  if (std::strchr(text, ':') != nullptr) {
    result.family = AF_INET6;
    inet_pton(AF_INET6, text, result.bytes);
  } else {
    inet_pton(AF_INET, text, result.bytes);
  }
  return result;
}

TEST(StampOptions, PrefixesMatchTheirSendersOnly) {
  struct Case {
    const char* prefix;
    const char* sender;
    bool inside;
  };
  const Case cases[] = {
      {"192.0.2.0/24", "192.0.2.255", true},
      {"192.0.2.0/24", "192.0.3.0", false},
      {"192.0.2.0/24", "::ffff:192.0.2.7", true},  // a dual-stack socket's
      {"192.0.2.0/24", "2001:db8::1", false},
      {"192.0.2.77/25", "192.0.2.1", true},  // host bits are ignored
      {"192.0.2.128/25", "192.0.2.1", false},
      {"192.0.2.9", "192.0.2.9", true},
      {"192.0.2.9", "192.0.2.8", false},
      {"0.0.0.0/0", "203.0.113.5", true},
      {"0.0.0.0/0", "2001:db8::1", false},
      {"2001:db8::/33", "2001:db8:7fff::1", true},
      {"2001:db8::/33", "2001:db8:8000::1", false},
      {"2001:db8::/32", "192.0.2.1", false},
      {"::/0", "::ffff:192.0.2.1", true},
      {"::ffff:192.0.2.0/120", "192.0.2.4", true},
      {"::ffff:192.0.2.0/120", "::ffff:192.0.2.4", true},
      {"::1", "::1", true},
      {"::1", "::2", false},
  };
  for (const Case& c : cases) {
    StampConfig config;
    StampOptionProblem problem;
    ASSERT_TRUE(readAll({"--allow", c.prefix}, config, problem)) << c.prefix;
    EXPECT_EQ(isInPrefix(config.allowedPrefixes[0], address(c.sender)),
              c.inside)
        << c.prefix << " " << c.sender;
    // With one prefix in the list, the list's answer must be that prefix's own.
    EXPECT_EQ(isAddressAllowed(config, address(c.sender)), c.inside);
  }
  // An empty list allows any sender, so a config without --allow or --allow-ports restricts
  // nothing.
  StampConfig none;
  EXPECT_TRUE(isAddressAllowed(none, address("198.51.100.1")));
  EXPECT_TRUE(isPortAllowed(none, 1));
}

TEST(StampOptions, PortRangesAreInclusive) {
  StampConfig config;
  StampOptionProblem problem;
  ASSERT_TRUE(readAll({"--allow-ports", "862", "--allow-ports", "5000-5010"},
                      config, problem));
  // A port passes if either range holds it; the refused ones are the neighbours just outside, such
  // as 4999 and 5011 for 5000-5010.
  const struct {
    uint16_t port;
    bool allowed;
  } cases[] = {{862, true},  {861, false}, {863, false}, {4999, false},
               {5000, true}, {5010, true}, {5011, false}};
  for (const auto& c : cases)
    EXPECT_EQ(isPortAllowed(config, c.port), c.allowed) << c.port;
}

}  // namespace
