// SPDX-License-Identifier: ISC
// The control messages of a receive and of a reply, built and read in
// memory: destination address, arrival time, the reply's source.
#include "datagram_io.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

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

  template <typename Data>
  Control& add(int level, int type, const Data& data) {
    next_->cmsg_level = level;
    next_->cmsg_type = type;
    next_->cmsg_len = CMSG_LEN(sizeof data);
    std::memcpy(CMSG_DATA(next_), &data, sizeof data);
    used_ += CMSG_SPACE(sizeof data);
    message_.msg_controllen = used_;
    next_ = reinterpret_cast<cmsghdr*>(area_.bytes + used_);
    return *this;
  }

  const msghdr& message() const { return message_; }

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

TEST(DatagramDetails, KernelTimestamps) {
  {
    Control control;
    const timespec stamp = {1797768005, 123456789};
    control.add(SOL_SOCKET, SCM_TIMESTAMPNS, stamp);
    ReceivedDatagram datagram;
    EXPECT_TRUE(readDatagramDetails(control.message(), datagram));
    EXPECT_EQ(datagram.arrival.tv_sec, 1797768005);
    EXPECT_EQ(datagram.arrival.tv_nsec, 123456789);
  }
  {
    Control control;
    timeval stamp = {};
    stamp.tv_sec = 1797768005;
    stamp.tv_usec = 999999;
    control.add(IPPROTO_IP, IP_PKTINFO, ipv4Info("127.0.0.1", "127.0.0.1"))
        .add(SOL_SOCKET, SCM_TIMESTAMP, stamp);
    ReceivedDatagram datagram;
    EXPECT_TRUE(readDatagramDetails(control.message(), datagram));
    EXPECT_EQ(datagram.arrival.tv_sec, 1797768005);
    EXPECT_EQ(datagram.arrival.tv_nsec, 999999999);
    EXPECT_TRUE(datagram.destinationKnown);
  }
}

// A stamp whose fraction is out of range is no time; the clock is read
// instead.
TEST(DatagramDetails, GarbledTimestampIsIgnored) {
  Control control;
  const timespec stamp = {1797768005, 1000000000};
  timeval micro = {};
  micro.tv_usec = -1;
  control.add(SOL_SOCKET, SCM_TIMESTAMPNS, stamp)
      .add(SOL_SOCKET, SCM_TIMESTAMP, micro);
  ReceivedDatagram datagram;
  EXPECT_FALSE(readDatagramDetails(control.message(), datagram));
}

// A control message cut short by the kernel is not read past its end.
TEST(DatagramDetails, ShortControlMessageIsIgnored) {
  Control control;
  const std::uint32_t tooShort = 0x7f000001;
  control.add(IPPROTO_IP, IP_PKTINFO, tooShort)
      .add(SOL_SOCKET, SCM_TIMESTAMPNS, tooShort);
  ReceivedDatagram datagram;
  EXPECT_FALSE(readDatagramDetails(control.message(), datagram));
  EXPECT_FALSE(datagram.destinationKnown);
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
