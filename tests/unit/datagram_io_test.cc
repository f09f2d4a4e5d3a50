// SPDX-License-Identifier: ISC
// The control messages of a receive and of a reply, built and read in
// memory: destination address, arrival time, the reply's source.
#include "datagram_io.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A received message's control area, filled one control message at a time.
class Control {
 public:
  Control() {
    std::memset(area_.bytes, 0, sizeof area_.bytes);
    message_.msg_control = area_.bytes;
    message_.msg_controllen = sizeof area_.bytes;
    next_ = CMSG_FIRSTHDR(&message_);
  }

  // A control message of the given bytes, as the kernel wrote them.
  Control& addBytes(int level, int type, const unsigned char* data,
                    std::size_t length) {
    next_->cmsg_level = level;
    next_->cmsg_type = type;
    next_->cmsg_len = CMSG_LEN(length);
    std::memcpy(CMSG_DATA(next_), data, length);
    used_ += CMSG_SPACE(length);
    message_.msg_controllen = used_;
    next_ = reinterpret_cast<cmsghdr*>(area_.bytes + used_);
    return *this;
  }

  template <typename Data>
  Control& add(int level, int type, const Data& data) {
    return addBytes(level, type, reinterpret_cast<const unsigned char*>(&data),
                    sizeof data);
  }

  const msghdr& message() const { return message_; }
  cmsghdr* header() { return reinterpret_cast<cmsghdr*>(area_.bytes); }

 private:
  struct {
    alignas(cmsghdr) unsigned char bytes[kControlSize];
  } area_;
  msghdr message_ = {};
  cmsghdr* next_ = nullptr;
  std::size_t used_ = 0;
};

std::string shown(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(address.family, address.bytes, text, sizeof text);
  return text;
}

in_pktinfo ipv4Info(const char* headerDestination, const char* specDst) {
  in_pktinfo info = {};
  info.ipi_ifindex = 3;
  info.ipi_addr.s_addr = inet_addr(headerDestination);
  info.ipi_spec_dst.s_addr = inet_addr(specDst);
  return info;
}

in6_pktinfo ipv6Info(const char* destination) {
  in6_pktinfo info = {};
  inet_pton(AF_INET6, destination, &info.ipi6_addr);
  info.ipi6_ifindex = 3;
  return info;
}

TEST(DatagramDetails, NoneGivenLeavesBoth) {
  Control control;
  ReceivedDatagram datagram;
  EXPECT_FALSE(readDatagramDetails(control.message(), datagram));
  EXPECT_FALSE(datagram.destinationKnown);
}

// A broadcast is answered from the address the kernel names for replies,
// the receiving interface's own, never from the broadcast address.
TEST(DatagramDetails, Ipv4ReplySourceIsSpecificDestination) {
  Control control;
  control.add(IPPROTO_IP, IP_PKTINFO, ipv4Info("192.0.2.255", "192.0.2.1"));
  ReceivedDatagram datagram;
  readDatagramDetails(control.message(), datagram);
  ASSERT_TRUE(datagram.destinationKnown);
  EXPECT_EQ(datagram.destination.family, AF_INET);
  EXPECT_EQ(shown(datagram.destination), "192.0.2.1");
}

TEST(DatagramDetails, Ipv6Destination) {
  Control control;
  control.add(IPPROTO_IPV6, IPV6_PKTINFO, ipv6Info("2001:db8::7"));
  ReceivedDatagram datagram;
  readDatagramDetails(control.message(), datagram);
  ASSERT_TRUE(datagram.destinationKnown);
  EXPECT_EQ(datagram.destination.family, AF_INET6);
  EXPECT_EQ(shown(datagram.destination), "2001:db8::7");
}

// On a dual-stack socket an IPv4 datagram brings both forms; the IPv4 one
// carries the broadcast's reply address, in whichever order they come.
TEST(DatagramDetails, DualStackPrefersIpv4Form) {
  for (bool ipv4First : {false, true}) {
    Control control;
    const in_pktinfo v4 = ipv4Info("192.0.2.255", "192.0.2.1");
    const in6_pktinfo v6 = ipv6Info("::ffff:192.0.2.255");
    if (ipv4First) control.add(IPPROTO_IP, IP_PKTINFO, v4);
    control.add(IPPROTO_IPV6, IPV6_PKTINFO, v6);
    if (!ipv4First) control.add(IPPROTO_IP, IP_PKTINFO, v4);
    ReceivedDatagram datagram;
    readDatagramDetails(control.message(), datagram);
    EXPECT_EQ(shown(datagram.destination), "192.0.2.1") << ipv4First;
  }
}

// The receive stamp control messages as the kernel numbers them, whatever
// the C library's names stand for.
constexpr int kMicrosOld = 29;  // two longs
constexpr int kNanosOld = 35;   // two longs
constexpr int kMicros64 = 63;   // two 64-bit values
constexpr int kNanos64 = 64;    // two 64-bit values

// One stamp as raw bytes, for the systems of one byte order (and, for the
// old forms, one width of long): what such a kernel writes.
struct StampCase {
  const char* what;
  int type;
  bool bigEndian;
  std::size_t longBytes;  // 0: the same for any long
  std::size_t length;
  unsigned char bytes[16];
  bool read;  // false: not a time, the clock is read instead
  long long seconds;
  long nanoseconds;
};

const bool kBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// 1797768005 s is 0x6b27c345, 123456789 ns 0x075bcd15, 999999 us 0x0f423f.
// clang-format off
const StampCase kStampCases[] = {
    {"ns, 64-bit", kNanos64, false, 0, 16, {0x45, 0xc3, 0x27, 0x6b, 0, 0, 0, 0, 0x15, 0xcd, 0x5b, 0x07, 0, 0, 0, 0}, true, 1797768005, 123456789},
    // The nanoseconds are a 64-bit value: on a big-endian system their low
    // half is the last four bytes.
    {"ns, 64-bit", kNanos64, true, 0, 16, {0, 0, 0, 0, 0x6b, 0x27, 0xc3, 0x45, 0, 0, 0, 0, 0x07, 0x5b, 0xcd, 0x15}, true, 1797768005, 123456789},
    {"ns, 64-bit, past 32-bit seconds", kNanos64, false, 0, 16, {0x05, 0, 0, 0, 0x01, 0, 0, 0, 0xff, 0xc9, 0x9a, 0x3b, 0, 0, 0, 0}, true, 4294967301LL, 999999999},
    {"ns, 64-bit, past 32-bit seconds", kNanos64, true, 0, 16, {0, 0, 0, 0x01, 0, 0, 0, 0x05, 0, 0, 0, 0, 0x3b, 0x9a, 0xc9, 0xff}, true, 4294967301LL, 999999999},
    {"ns, old, 32-bit long", kNanosOld, false, 4, 8, {0x45, 0xc3, 0x27, 0x6b, 0x15, 0xcd, 0x5b, 0x07}, true, 1797768005, 123456789},
    {"ns, old, 32-bit long", kNanosOld, true, 4, 8, {0x6b, 0x27, 0xc3, 0x45, 0x07, 0x5b, 0xcd, 0x15}, true, 1797768005, 123456789},
    {"ns, old, 64-bit long", kNanosOld, false, 8, 16, {0x45, 0xc3, 0x27, 0x6b, 0, 0, 0, 0, 0x15, 0xcd, 0x5b, 0x07, 0, 0, 0, 0}, true, 1797768005, 123456789},
    {"ns, old, 64-bit long", kNanosOld, true, 8, 16, {0, 0, 0, 0, 0x6b, 0x27, 0xc3, 0x45, 0, 0, 0, 0, 0x07, 0x5b, 0xcd, 0x15}, true, 1797768005, 123456789},
    // A microsecond stamp is read as the start of its microsecond and said
    // to be one.
    {"us, 64-bit", kMicros64, false, 0, 16, {0x45, 0xc3, 0x27, 0x6b, 0, 0, 0, 0, 0x3f, 0x42, 0x0f, 0, 0, 0, 0, 0}, true, 1797768005, 999999000},
    {"us, 64-bit", kMicros64, true, 0, 16, {0, 0, 0, 0, 0x6b, 0x27, 0xc3, 0x45, 0, 0, 0, 0, 0, 0x0f, 0x42, 0x3f}, true, 1797768005, 999999000},
    {"us, old, 32-bit long", kMicrosOld, false, 4, 8, {0x45, 0xc3, 0x27, 0x6b, 0x3f, 0x42, 0x0f, 0}, true, 1797768005, 999999000},
    {"us, old, 32-bit long", kMicrosOld, true, 4, 8, {0x6b, 0x27, 0xc3, 0x45, 0, 0x0f, 0x42, 0x3f}, true, 1797768005, 999999000},
    {"us, old, 64-bit long", kMicrosOld, false, 8, 16, {0x45, 0xc3, 0x27, 0x6b, 0, 0, 0, 0, 0x3f, 0x42, 0x0f, 0, 0, 0, 0, 0}, true, 1797768005, 999999000},
    {"us, old, 64-bit long", kMicrosOld, true, 8, 16, {0, 0, 0, 0, 0x6b, 0x27, 0xc3, 0x45, 0, 0, 0, 0, 0, 0x0f, 0x42, 0x3f}, true, 1797768005, 999999000},
    // A fraction out of range is no time.
    {"ns, 64-bit, one second of ns", kNanos64, false, 0, 16, {0x45, 0xc3, 0x27, 0x6b, 0, 0, 0, 0, 0x00, 0xca, 0x9a, 0x3b, 0, 0, 0, 0}, false, 0, 0},
    {"ns, 64-bit, one second of ns", kNanos64, true, 0, 16, {0, 0, 0, 0, 0x6b, 0x27, 0xc3, 0x45, 0, 0, 0, 0, 0x3b, 0x9a, 0xca, 0x00}, false, 0, 0},
    {"us, old, negative", kMicrosOld, false, 4, 8, {0x45, 0xc3, 0x27, 0x6b, 0xff, 0xff, 0xff, 0xff}, false, 0, 0},
    {"us, old, negative", kMicrosOld, true, 4, 8, {0x6b, 0x27, 0xc3, 0x45, 0xff, 0xff, 0xff, 0xff}, false, 0, 0},
    {"us, old, negative", kMicrosOld, false, 8, 16, {0x45, 0xc3, 0x27, 0x6b, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, false, 0, 0},
    {"us, old, negative", kMicrosOld, true, 8, 16, {0, 0, 0, 0, 0x6b, 0x27, 0xc3, 0x45, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, false, 0, 0},
    {"us, 64-bit, one second of us", kMicros64, false, 0, 16, {0x45, 0xc3, 0x27, 0x6b, 0, 0, 0, 0, 0x40, 0x42, 0x0f, 0, 0, 0, 0, 0}, false, 0, 0},
    {"us, 64-bit, one second of us", kMicros64, true, 0, 16, {0, 0, 0, 0, 0x6b, 0x27, 0xc3, 0x45, 0, 0, 0, 0, 0, 0x0f, 0x42, 0x40}, false, 0, 0},
    // Cut short by a byte: not read past its end.
    {"ns, 64-bit, short", kNanos64, false, 0, 15, {0x45, 0xc3, 0x27, 0x6b, 0, 0, 0, 0, 0x15, 0xcd, 0x5b, 0x07, 0, 0, 0}, false, 0, 0},
    {"ns, 64-bit, short", kNanos64, true, 0, 15, {0, 0, 0, 0, 0x6b, 0x27, 0xc3, 0x45, 0, 0, 0, 0, 0x07, 0x5b, 0xcd}, false, 0, 0},
    {"ns, old, short", kNanosOld, false, 4, 7, {0x45, 0xc3, 0x27, 0x6b, 0x15, 0xcd, 0x5b}, false, 0, 0},
    {"ns, old, short", kNanosOld, true, 4, 7, {0x6b, 0x27, 0xc3, 0x45, 0x07, 0x5b, 0xcd}, false, 0, 0},
    {"ns, old, short", kNanosOld, false, 8, 15, {0x45, 0xc3, 0x27, 0x6b, 0, 0, 0, 0, 0x15, 0xcd, 0x5b, 0x07, 0, 0, 0}, false, 0, 0},
    {"ns, old, short", kNanosOld, true, 8, 15, {0, 0, 0, 0, 0x6b, 0x27, 0xc3, 0x45, 0, 0, 0, 0, 0x07, 0x5b, 0xcd}, false, 0, 0},
};
// clang-format on

// The rows this system's kernel could have written.
std::vector<StampCase> casesHere() {
  std::vector<StampCase> here;
  for (const StampCase& c : kStampCases)
    if (c.bigEndian == kBigEndian &&
        (c.longBytes == 0 || c.longBytes == sizeof(long)))
      here.push_back(c);
  return here;
}

void PrintTo(const StampCase& c, std::ostream* out) {
  *out << c.what << (c.bigEndian ? ", big-endian" : ", little-endian");
}

class ReceiveStampTable : public ::testing::TestWithParam<StampCase> {};

TEST_P(ReceiveStampTable, ReadInTheKernelsLayout) {
  const StampCase& c = GetParam();
  Control control;
  control.add(IPPROTO_IP, IP_PKTINFO, ipv4Info("127.0.0.1", "127.0.0.1"))
      .addBytes(SOL_SOCKET, c.type, c.bytes, c.length);
  ReceivedDatagram datagram;
  EXPECT_EQ(readDatagramDetails(control.message(), datagram), c.read) << c.what;
  EXPECT_TRUE(datagram.destinationKnown) << c.what;
  if (!c.read) return;
  EXPECT_EQ(static_cast<long long>(datagram.arrival.tv_sec), c.seconds)
      << c.what;
  EXPECT_EQ(datagram.arrival.tv_nsec, c.nanoseconds) << c.what;
  EXPECT_EQ(datagram.arrivalInMicroseconds,
            c.type == kMicros64 || c.type == kMicrosOld)
      << c.what;
}

INSTANTIATE_TEST_SUITE_P(DatagramDetails, ReceiveStampTable,
                         ::testing::ValuesIn(casesHere()));

// Stamps come at the socket level only: the same type at another level is
// some other option's.
TEST(DatagramDetails, StampTypeAtAnotherLevelIsNoStamp) {
  Control control;
  const long long stamp[2] = {1797768005, 123456789};
  control.add(IPPROTO_IP, kNanos64, stamp);
  ReceivedDatagram datagram;
  EXPECT_FALSE(readDatagramDetails(control.message(), datagram));
}

// A control message cut short by the kernel is not read past its end.
TEST(DatagramDetails, ShortControlMessageIsIgnored) {
  Control control;
  const std::uint32_t tooShort = 0x7f000001;
  control.add(IPPROTO_IP, IP_PKTINFO, tooShort);
  ReceivedDatagram datagram;
  EXPECT_FALSE(readDatagramDetails(control.message(), datagram));
  EXPECT_FALSE(datagram.destinationKnown);
}

// A header whose length is shorter than a header is where the walk stops:
// what follows it is not a control message, however it reads.
TEST(DatagramDetails, HeaderShorterThanItselfStopsTheWalk) {
  for (const std::size_t length : {std::size_t{0}, CMSG_LEN(0) - 1}) {
    Control control;
    control.add(IPPROTO_IP, IP_PKTINFO, ipv4Info("192.0.2.1", "192.0.2.1"));
    control.header()->cmsg_len = length;
    ReceivedDatagram datagram;
    readDatagramDetails(control.message(), datagram);
    EXPECT_FALSE(datagram.destinationKnown) << length;
  }
}

// A header whose length claims more than the buffer it came in holds, as
// no kernel writes but the walk must not trust, is where the walk stops.
TEST(DatagramDetails, LengthBeyondTheBufferStopsTheWalk) {
  Control control;
  control.add(IPPROTO_IP, IP_PKTINFO, ipv4Info("192.0.2.1", "192.0.2.1"));
  msghdr cut = control.message();
  cut.msg_controllen = CMSG_LEN(4);
  ReceivedDatagram datagram;
  readDatagramDetails(cut, datagram);
  EXPECT_FALSE(datagram.destinationKnown);
  // One past what is there fails alike; exactly what is there is read.
  cut.msg_controllen = CMSG_LEN(sizeof(in_pktinfo)) - 1;
  readDatagramDetails(cut, datagram);
  EXPECT_FALSE(datagram.destinationKnown);
  cut.msg_controllen = CMSG_LEN(sizeof(in_pktinfo));
  readDatagramDetails(cut, datagram);
  EXPECT_TRUE(datagram.destinationKnown);
}

struct Reply {
  int level = -1;
  int type = -1;
  std::size_t length = 0;
  in_pktinfo v4 = {};
  in6_pktinfo v6 = {};
};

Reply builtReply(const ReceivedDatagram& datagram) {
  alignas(cmsghdr) unsigned char area[kControlSize];
  std::memset(area, 0xaa, sizeof area);  // no stale bytes pass for zeros
  Reply reply;
  reply.length = buildReplyControl(datagram, area, sizeof area);
  if (reply.length == 0) return reply;
  const auto* header = reinterpret_cast<const cmsghdr*>(area);
  reply.level = header->cmsg_level;
  reply.type = header->cmsg_type;
  const unsigned char* data = CMSG_DATA(header);
  if (reply.type == IP_PKTINFO) {
    EXPECT_EQ(header->cmsg_len, CMSG_LEN(sizeof reply.v4));
    std::memcpy(&reply.v4, data, sizeof reply.v4);
  } else {
    EXPECT_EQ(header->cmsg_len, CMSG_LEN(sizeof reply.v6));
    std::memcpy(&reply.v6, data, sizeof reply.v6);
  }
  return reply;
}

TEST(ReplyControl, NothingWithoutDestination) {
  EXPECT_EQ(builtReply(ReceivedDatagram{}).length, 0u);
}

TEST(ReplyControl, Ipv4SourceWithoutInterface) {
  ReceivedDatagram datagram;
  datagram.destinationKnown = true;
  datagram.destination = readAddressText("192.0.2.1");
  const Reply reply = builtReply(datagram);
  EXPECT_EQ(reply.length, CMSG_SPACE(sizeof(in_pktinfo)));
  EXPECT_EQ(reply.level, IPPROTO_IP);
  EXPECT_EQ(reply.type, IP_PKTINFO);
  EXPECT_EQ(reply.v4.ipi_spec_dst.s_addr, inet_addr("192.0.2.1"));
  EXPECT_EQ(reply.v4.ipi_ifindex, 0);
  EXPECT_EQ(reply.v4.ipi_addr.s_addr, 0u);
}

TEST(ReplyControl, Ipv6SourceWithoutInterface) {
  ReceivedDatagram datagram;
  datagram.destinationKnown = true;
  datagram.destination = readAddressText("2001:db8::7");
  const Reply reply = builtReply(datagram);
  EXPECT_EQ(reply.length, CMSG_SPACE(sizeof(in6_pktinfo)));
  EXPECT_EQ(reply.level, IPPROTO_IPV6);
  EXPECT_EQ(reply.type, IPV6_PKTINFO);
  EXPECT_EQ(std::memcmp(&reply.v6.ipi6_addr, datagram.destination.bytes, 16),
            0);
  EXPECT_EQ(reply.v6.ipi6_ifindex, 0u);
}

// A multicast destination cannot be a source; the system chooses one.
TEST(ReplyControl, MulticastDestinationLeavesSourceToSystem) {
  ReceivedDatagram datagram;
  datagram.destinationKnown = true;
  datagram.destination = readAddressText("ff02::1");
  const Reply reply = builtReply(datagram);
  EXPECT_EQ(reply.type, IPV6_PKTINFO);
  const in6_addr any = IN6ADDR_ANY_INIT;
  EXPECT_EQ(std::memcmp(&reply.v6.ipi6_addr, &any, 16), 0);
}

TEST(ReplyControl, TooSmallAreaGivesNone) {
  ReceivedDatagram datagram;
  datagram.destinationKnown = true;
  datagram.destination = readAddressText("192.0.2.1");
  unsigned char area[8];
  EXPECT_EQ(buildReplyControl(datagram, area, sizeof area), 0u);
}

}  // namespace
