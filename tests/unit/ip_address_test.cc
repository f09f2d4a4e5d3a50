// SPDX-License-Identifier: ISC
// Address texts of both families and the sender test against a filter.
#include "ip_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string shown(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(address.family, address.bytes, text, sizeof text);
  return text;
}

struct TextCase {
  const char* text;
  sa_family_t family;
  const char* shown;  // as inet_ntop writes it
  const char* zone;   // null for none
};

// Without ':' the classic conversion decides, so its short forms and its
// rejection stay; with ':' inet_pton does, and a text it rejects is read as
// an IPv4 text as well.
// clang-format off
const TextCase kTextCases[] = {
    {"0.0.0.0", AF_INET, "0.0.0.0", nullptr},
    {"127.1", AF_INET, "127.0.0.1", nullptr},
    {"0x7f000001", AF_INET, "127.0.0.1", nullptr},
    {"2130706433", AF_INET, "127.0.0.1", nullptr},
    {"bogus", AF_INET, "255.255.255.255", nullptr},
    {"", AF_INET, "255.255.255.255", nullptr},
    {"::", AF_INET6, "::", nullptr},
    {"::1", AF_INET6, "::1", nullptr},
    {"2001:DB8::7", AF_INET6, "2001:db8::7", nullptr},
    {"::ffff:192.0.2.1", AF_INET6, "::ffff:192.0.2.1", nullptr},
    {"fe80::1%eth0", AF_INET6, "fe80::1", "eth0"},
    {"fe80::1%2", AF_INET6, "fe80::1", "2"},
    {"fe80::1%", AF_INET6, "fe80::1", ""},
    {"1::2::3", AF_INET, "255.255.255.255", nullptr},
    // IPv6 texts are read by the product too, as glibc's inet_pton reads
    // them.
    {"1:2:3:4:5:6:7::", AF_INET6, "1:2:3:4:5:6:7:0", nullptr},
    {"::1:2:3:4:5:6:7", AF_INET6, "0:1:2:3:4:5:6:7", nullptr},
    {"1:2:3:4:5:6:192.0.2.1", AF_INET6, "1:2:3:4:5:6:c000:201", nullptr},
    {"0:0:0:0:0:0:0:0", AF_INET6, "::", nullptr},
    {"1:2:3:4:5:6:7:8::", AF_INET, "255.255.255.255", nullptr},
    {"::1:2:3:4:5:6:7:8", AF_INET, "255.255.255.255", nullptr},
    {"1:2:3:4:5:6:7", AF_INET, "255.255.255.255", nullptr},
    {"1:2:3:4:5:6:7:192.0.2.1", AF_INET, "255.255.255.255", nullptr},
    {"::192.0.2.01", AF_INET, "255.255.255.255", nullptr},
    {"::192.0.2.256", AF_INET, "255.255.255.255", nullptr},
    {"::192.0.2", AF_INET, "255.255.255.255", nullptr},
    {"::192.0.2.1:1", AF_INET, "255.255.255.255", nullptr},
    {"::a.0.2.1", AF_INET, "255.255.255.255", nullptr},
    {"::12345", AF_INET, "255.255.255.255", nullptr},
    {"::00001", AF_INET, "255.255.255.255", nullptr},
    {":1::2", AF_INET, "255.255.255.255", nullptr},
    {"1::2:", AF_INET, "255.255.255.255", nullptr},
    {":::", AF_INET, "255.255.255.255", nullptr},
    {"::g", AF_INET, "255.255.255.255", nullptr},
    {":", AF_INET, "255.255.255.255", nullptr},
    {"%eth0", AF_INET, "255.255.255.255", nullptr},
    {"127.0.0.1:7", AF_INET, "255.255.255.255", nullptr},
    {"[::1]", AF_INET, "255.255.255.255", nullptr},
    // The longest literal, and one longer than any before its zone.
    {"0000:0000:0000:0000:0000:ffff:255.255.255.255%x", AF_INET6, "::ffff:255.255.255.255", "x"},
    {"1111:2222:3333:4444:5555:6666:7777:8888:9999:aaaa%x", AF_INET, "255.255.255.255", nullptr},
};
// clang-format on

class TextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextTable, ReadsFamilyAddressAndZone) {
  const TextCase& c = GetParam();
  const IpAddress address = readAddressText(c.text);
  EXPECT_EQ(address.family, c.family) << c.text;
  EXPECT_EQ(shown(address), c.shown) << c.text;
  if (c.zone == nullptr) {
    EXPECT_EQ(address.zone, nullptr) << c.text;
  } else {
    ASSERT_NE(address.zone, nullptr) << c.text;
    EXPECT_STREQ(address.zone, c.zone);
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, TextTable, ::testing::ValuesIn(kTextCases));

struct Ipv4Case {
  const char* text;
  const char* shown;  // null when the text is rejected
};

// The classic conversion as glibc does it, whichever C library the build
// has: musl rejects a blank and what follows it, glibc stops reading there.
const Ipv4Case kIpv4Cases[] = {
    {"192.0.2.1", "192.0.2.1"},
    {"192.0.2.1 trailing", "192.0.2.1"},
    {"192.0.2.1\t", "192.0.2.1"},
    {"192.0.2.1\n9", "192.0.2.1"},
    // A carriage return is a blank to glibc's inet_aton as well, with or
    // without text after it; so are a vertical tab and a form feed.
    {"1.2.3.4\r", "1.2.3.4"},
    {"1.2.3.4\rx", "1.2.3.4"},
    {"1.2.3\r", "1.2.0.3"},
    {"1.2.3.4\v", "1.2.3.4"},
    {"1.2.3.4\f", "1.2.3.4"},
    {"1 .2", "0.0.0.1"},
    {"192.0.2.1x", nullptr},
    {" 192.0.2.1", nullptr},
    {"10.65535", "10.0.255.255"},
    {"10.16777215", "10.255.255.255"},
    {"10.16777216", nullptr},
    {"10.1.65535", "10.1.255.255"},
    {"10.1.65536", nullptr},
    {"4294967295", "255.255.255.255"},
    {"4294967296", nullptr},
    {"99999999999999999999999", nullptr},
    {"0xffffffff", "255.255.255.255"},
    {"0x100000000", nullptr},
    {"0x00000000000000000000000001", "0.0.0.1"},
    {"0XC0.0x00.02.0x1", "192.0.2.1"},
    {"0300.0250.0.01", "192.168.0.1"},
    {"0", "0.0.0.0"},
    {"08", nullptr},
    {"0x", nullptr},
    {"0x.1", nullptr},
    {"0xg", nullptr},
    {"256.0.0.1", nullptr},
    {"1.2.3.256", nullptr},
    {"1.2.3.4.5", nullptr},
    {"1.2.3.4.0", nullptr},  // a fifth part, even a zero one
    {"1.2.3.4.", nullptr},
    {"1.2.3.", nullptr},
    {"1..2", nullptr},
    {".1", nullptr},
    {"+1", nullptr},
    {"1.-1", nullptr},
    {"", nullptr},
};

class Ipv4Table : public ::testing::TestWithParam<Ipv4Case> {};

TEST_P(Ipv4Table, ReadsAsTheClassicConversion) {
  const Ipv4Case& c = GetParam();
  std::uint32_t networkOrder = 0x5a5a5a5au;
  const bool accepted = readIpv4Text(c.text, networkOrder);
  EXPECT_EQ(accepted, c.shown != nullptr) << c.text;
  if (c.shown == nullptr) {
    EXPECT_EQ(networkOrder, 0x5a5a5a5au) << c.text;
    EXPECT_EQ(shown(readAddressText(c.text)), "255.255.255.255") << c.text;
  } else {
    EXPECT_EQ(shown(ipv4Address(networkOrder)), c.shown) << c.text;
    EXPECT_EQ(shown(readAddressText(c.text)), c.shown) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, Ipv4Table, ::testing::ValuesIn(kIpv4Cases));

TEST(Addresses, AnyAddressOfEitherFamily) {
  EXPECT_TRUE(isAnyAddress(readAddressText("0.0.0.0")));
  EXPECT_TRUE(isAnyAddress(readAddressText("::")));
  EXPECT_TRUE(isAnyAddress(IpAddress{}));
  EXPECT_FALSE(isAnyAddress(readAddressText("::1")));
  EXPECT_FALSE(isAnyAddress(readAddressText("0.0.0.1")));
  EXPECT_FALSE(isAnyAddress(readAddressText("bogus")));
}

struct HostCase {
  const char* a;
  const char* b;
  bool same;
};

const HostCase kHostCases[] = {
    {"127.0.0.1", "127.0.0.1", true},
    {"127.0.0.1", "127.0.0.2", false},
    {"127.0.0.2", "2.0.0.127", false},  // byte order matters
    {"127.0.0.1", "::ffff:127.0.0.1", true},
    {"::ffff:127.0.0.1", "127.0.0.1", true},
    {"127.0.0.1", "::ffff:127.0.0.2", false},
    {"127.0.0.1", "::1", false},
    {"0.0.0.1", "::1", false},            // the same low bytes, other families
    {"127.0.0.1", "::127.0.0.1", false},  // not the mapped prefix
    {"::1", "::1", true},
    {"2001:db8::1", "2001:db8::2", false},
    {"fe80::1%eth0", "fe80::1", true},  // zones play no part
};

class HostTable : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostTable, ComparesAddressesOnly) {
  const HostCase& c = GetParam();
  EXPECT_EQ(isSameHost(readAddressText(c.a), readAddressText(c.b)), c.same)
      << c.a << " " << c.b;
}

INSTANTIATE_TEST_SUITE_P(Addresses, HostTable, ::testing::ValuesIn(kHostCases));

TEST(Addresses, OfSocketAddresses) {
  SocketAddress v4 = {};
  v4.v4.sin_family = AF_INET;
  v4.v4.sin_port = htons(40000);
  v4.v4.sin_addr.s_addr = inet_addr("192.0.2.9");
  EXPECT_EQ(shown(addressOf(v4)), "192.0.2.9");
  EXPECT_EQ(addressOf(v4).family, AF_INET);
  EXPECT_EQ(portOf(v4), 40000);
  SocketAddress v6 = {};
  v6.v6.sin6_family = AF_INET6;
  v6.v6.sin6_port = htons(7);
  inet_pton(AF_INET6, "2001:db8::9", &v6.v6.sin6_addr);
  EXPECT_EQ(shown(addressOf(v6)), "2001:db8::9");
  EXPECT_EQ(addressOf(v6).family, AF_INET6);
  EXPECT_EQ(portOf(v6), 7);
  EXPECT_EQ(ipv4Value(ipv4Address(0x01020304u)), 0x01020304u);
}

}  // namespace
