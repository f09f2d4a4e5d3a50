// SPDX-License-Identifier: ISC
// The control-message walk over any bytes, in a buffer of exactly the given
// length, so that a header whose length claims more than is there shows as a
// read past the end; and what it reads against a decoder of its own here,
// written from the kernel's layout and the C library's names alone: the same
// arrival time, destination and family, or the same lack of them. The seeds
// hold each stamp form, the 64-bit ones too.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "datagram_io.h"

namespace {

struct Decoded {
  bool arrivalKnown = false;
  std::int64_t seconds = 0;
  long nanoseconds = 0;
  bool inMicroseconds = false;
  int family = 0;  // 0: no destination
  unsigned char address[16] = {};
};

std::size_t aligned(std::size_t length) {
  return (length + sizeof(std::size_t) - 1) & ~(sizeof(std::size_t) - 1);
}

// A stamp: two 64-bit values, or two longs for the old forms; nanoseconds
// or microseconds, marked as such.
void decodeStamp(int type, const unsigned char* data, std::size_t length,
                 Decoded& out) {
  const bool wide = type == SO_TIMESTAMPNS_NEW || type == SO_TIMESTAMP_NEW;
  const bool old = type == SO_TIMESTAMPNS_OLD || type == SO_TIMESTAMP_OLD;
  if (!wide && !old) return;
  const bool nanos = type == SO_TIMESTAMPNS_NEW || type == SO_TIMESTAMPNS_OLD;
  std::int64_t seconds, fraction;
  if (wide) {
    if (length < 16) return;
    std::memcpy(&seconds, data, 8);
    std::memcpy(&fraction, data + 8, 8);
  } else {
    long pair[2];
    if (length < sizeof pair) return;
    std::memcpy(pair, data, sizeof pair);
    seconds = pair[0];
    fraction = pair[1];
  }
  const std::int64_t perSecond = nanos ? 1000000000 : 1000000;
  if (fraction < 0 || fraction >= perSecond) return;
  out.arrivalKnown = true;
  out.seconds = seconds;
  out.nanoseconds = static_cast<long>(nanos ? fraction : fraction * 1000);
  out.inMicroseconds = !nanos;
}

// Each header whose length fits what is left is read; the first that does
// not ends the walk, and so does a next header that is not there whole.
Decoded decode(const unsigned char* bytes, std::size_t size) {
  Decoded out;
  bool fromIpv4 = false;
  const std::size_t header = sizeof(cmsghdr);
  for (std::size_t at = 0; size - at >= header;) {
    cmsghdr head;
    std::memcpy(&head, bytes + at, header);
    if (head.cmsg_len < header || head.cmsg_len > size - at) break;
    const unsigned char* data = bytes + at + aligned(header);
    const std::size_t length = head.cmsg_len - aligned(header);
    if (head.cmsg_level == IPPROTO_IP && head.cmsg_type == IP_PKTINFO &&
        length >= sizeof(in_pktinfo)) {
      out.family = AF_INET;
      std::memset(out.address, 0, sizeof out.address);
      std::memcpy(out.address, data + offsetof(in_pktinfo, ipi_spec_dst), 4);
      fromIpv4 = true;
    } else if (head.cmsg_level == IPPROTO_IPV6 &&
               head.cmsg_type == IPV6_PKTINFO &&
               length >= sizeof(in6_pktinfo) && !fromIpv4) {
      out.family = AF_INET6;
      std::memcpy(out.address, data + offsetof(in6_pktinfo, ipi6_addr), 16);
    } else if (head.cmsg_level == SOL_SOCKET) {
      decodeStamp(head.cmsg_type, data, length, out);
    }
    const std::size_t next = at + aligned(head.cmsg_len);
    if (next < at || next > size) break;
    at = next;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // new[] is aligned for any scalar, cmsghdr's fields among them.
  std::unique_ptr<unsigned char[]> control(new unsigned char[size]);
  if (size != 0) std::memcpy(control.get(), data, size);
  msghdr message = {};
  message.msg_control = size != 0 ? control.get() : nullptr;
  message.msg_controllen = size;
  ReceivedDatagram datagram;
  const bool arrivalKnown = readDatagramDetails(message, datagram);
  const Decoded expected = decode(data, size);
  if (arrivalKnown != expected.arrivalKnown) std::abort();
  if (arrivalKnown &&
      (datagram.arrival.tv_sec != expected.seconds ||
       datagram.arrival.tv_nsec != expected.nanoseconds ||
       datagram.arrivalInMicroseconds != expected.inMicroseconds))
    std::abort();
  if (datagram.destinationKnown != (expected.family != 0)) std::abort();
  if (datagram.destinationKnown &&
      (datagram.destination.family != expected.family ||
       std::memcmp(datagram.destination.bytes, expected.address,
                   expected.family == AF_INET ? 4 : 16) != 0))
    std::abort();
  return 0;
}
