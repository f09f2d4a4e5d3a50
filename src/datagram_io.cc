// SPDX-License-Identifier: ISC
// recvmsg and sendmsg with their control messages: destination addresses
// and kernel timestamps in, the reply's source address out.
#include "datagram_io.h"

#include <netinet/in.h>
#include <sys/uio.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "clock.h"
#include "stamp_options.h"

namespace {

// Aligned for cmsghdr; static, so the loop allocates nothing.
struct ControlBuffer {
  alignas(cmsghdr) unsigned char bytes[kControlSize];
};
ControlBuffer receiveControl;
ControlBuffer replyControl;

const int kOn = 1;

// The first form the system takes: 64-bit first, nanoseconds first.
const int kStampOptions[] = {kStampNanos64, kStampNanosOld, kStampMicros64,
                             kStampMicrosOld};

// A stamp is taken only when its fraction is in range, so a garbled one
// falls back to the clock.
bool isFraction(int64_t fraction, int64_t perSecond) {
  return fraction >= 0 && fraction < perSecond;
}

// The two values of a stamp, each `width` bytes in the host's order.
void readPair(const unsigned char* data, size_t width, int64_t& seconds,
              int64_t& fraction) {
  if (width == sizeof(int64_t)) {
    memcpy(&seconds, data, sizeof seconds);
    memcpy(&fraction, data + width, sizeof fraction);
  } else {
    int32_t narrow[2];
    memcpy(narrow, data, sizeof narrow);
    seconds = narrow[0];
    fraction = narrow[1];
  }
}

// One stamp control message into arrival, read in the layout the kernel
// wrote it in; false for another type, a short one or a garbled fraction.
bool readStamp(int type, const unsigned char* data, size_t length,
               timespec& arrival, bool& inMicroseconds) {
  size_t width;
  int64_t perSecond;
  if (type == kStampNanos64 || type == kStampMicros64)
    width = sizeof(int64_t);
  else if (type == kStampNanosOld || type == kStampMicrosOld)
    width = sizeof(long);
  else
    return false;
  perSecond =
      type == kStampNanos64 || type == kStampNanosOld ? 1000000000 : 1000000;
  if (length < 2 * width) return false;
  int64_t seconds;
  int64_t fraction;
  readPair(data, width, seconds, fraction);
  if (!isFraction(fraction, perSecond)) return false;
  arrival.tv_sec = static_cast<time_t>(seconds);
  inMicroseconds = perSecond == 1000000;
  arrival.tv_nsec =
      static_cast<long>(inMicroseconds ? fraction * 1000 : fraction);
  return true;
}

// musl's CMSG_NXTHDR masks with a signed long, which -Wsign-conversion flags
// at every use; the step itself is the C library's own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
cmsghdr* nextControl(msghdr* message, cmsghdr* control) {
  return CMSG_NXTHDR(message, control);
}
#pragma GCC diagnostic pop

}  // namespace

void requestDatagramDetails(int socket, sa_family_t family) {
  if (family == AF_INET6)
    setsockopt(socket, IPPROTO_IPV6, IPV6_RECVPKTINFO, &kOn, sizeof kOn);
  // Also on a dual-stack socket: only the IPv4 form carries the address a
  // broadcast is answered from.
  setsockopt(socket, IPPROTO_IP, IP_PKTINFO, &kOn, sizeof kOn);
  // The first form the system takes. Kernels before 5.1 and qemu's user
  // mode refuse the 64-bit ones, and not every C library asks again for
  // the old form by itself.
  for (const int option : kStampOptions)
    if (setsockopt(socket, SOL_SOCKET, option, &kOn, sizeof kOn) == 0) return;
}

void requestArrivalTtl(int socket, sa_family_t family) {
  if (family == AF_INET6)
    setsockopt(socket, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &kOn, sizeof kOn);
  // On a dual-stack socket too: IPv4 datagrams carry their TTL this way.
  setsockopt(socket, IPPROTO_IP, IP_RECVTTL, &kOn, sizeof kOn);
}

void setSendTtl(int socket, sa_family_t family, int ttl) {
  if (family == AF_INET6)
    setsockopt(socket, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl);
  setsockopt(socket, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
}

bool readDatagramDetails(const msghdr& message, ReceivedDatagram& datagram) {
  bool arrivalKnown = false;
  bool fromIpv4Info = false;
  msghdr walked = message;  // the macros take a non-const header
  const auto* end = static_cast<const unsigned char*>(message.msg_control) +
                    message.msg_controllen;
  for (cmsghdr* control = CMSG_FIRSTHDR(&walked); control != nullptr;
       control = nextControl(&walked, control)) {
    // Each length is checked against the buffer given, not trusted: the
    // macros check only where the next header starts.
    const auto* at = reinterpret_cast<const unsigned char*>(control);
    const size_t room = static_cast<size_t>(end - at);
    if (room < CMSG_LEN(0) || control->cmsg_len < CMSG_LEN(0) ||
        control->cmsg_len > room)
      break;
    const unsigned char* data = CMSG_DATA(control);
    const size_t dataLength = control->cmsg_len - CMSG_LEN(0);
    const int level = control->cmsg_level;
    const int type = control->cmsg_type;
    IpAddress& destination = datagram.destination;
    if (level == IPPROTO_IP && type == IP_PKTINFO &&
        dataLength >= sizeof(in_pktinfo)) {
      destination.family = AF_INET;
      memcpy(destination.bytes, data + offsetof(in_pktinfo, ipi_spec_dst), 4);
      datagram.destinationKnown = fromIpv4Info = true;
    } else if (level == IPPROTO_IPV6 && type == IPV6_PKTINFO &&
               dataLength >= sizeof(in6_pktinfo) && !fromIpv4Info) {
      destination.family = AF_INET6;
      memcpy(destination.bytes, data + offsetof(in6_pktinfo, ipi6_addr), 16);
      datagram.destinationKnown = true;
    } else if (((level == IPPROTO_IP && type == IP_TTL) ||
                (level == IPPROTO_IPV6 && type == IPV6_HOPLIMIT)) &&
               dataLength >= sizeof(int)) {
      int ttl;
      memcpy(&ttl, data, sizeof ttl);
      if (ttl >= 0 && ttl <= 255) datagram.ttl = ttl;
    } else if (level == SOL_SOCKET &&
               readStamp(type, data, dataLength, datagram.arrival,
                         datagram.arrivalInMicroseconds)) {
      arrivalKnown = true;
    }
  }
  return arrivalKnown;
}

bool receiveDatagram(int socket, uint8_t* buffer, size_t size,
                     ReceivedDatagram& datagram) {
  datagram.destinationKnown = false;
  datagram.ttl = -1;
  iovec payload = {buffer, size};
  msghdr message = {};
  message.msg_name = &datagram.sender;
  message.msg_namelen = sizeof datagram.sender;
  message.msg_iov = &payload;
  message.msg_iovlen = 1;
  message.msg_control = receiveControl.bytes;
  message.msg_controllen = sizeof receiveControl.bytes;
  const ssize_t received = recvmsg(socket, &message, 0);
  if (received < 0) return false;
  datagram.length = static_cast<int32_t>(received);
  datagram.senderLength = message.msg_namelen;
  if (!readDatagramDetails(message, datagram)) {
    datagram.arrival = readWallClock();
    datagram.arrivalInMicroseconds = false;
  }
  return true;
}

size_t buildReplyControl(const ReceivedDatagram& datagram, void* control,
                         size_t size) {
  if (!datagram.destinationKnown || size < CMSG_SPACE(sizeof(in6_pktinfo)))
    return 0;
  const IpAddress& source = datagram.destination;
  const bool ipv4 = source.family == AF_INET;
  const size_t infoSize = ipv4 ? sizeof(in_pktinfo) : sizeof(in6_pktinfo);
  msghdr message = {};
  message.msg_control = control;
  // socklen_t in musl's 64-bit layout, size_t in glibc's; the sizes here are
  // small either way.
  message.msg_controllen = static_cast<decltype(message.msg_controllen)>(size);
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = ipv4 ? IPPROTO_IP : IPPROTO_IPV6;
  header->cmsg_type = ipv4 ? IP_PKTINFO : IPV6_PKTINFO;
  header->cmsg_len =
      static_cast<decltype(header->cmsg_len)>(CMSG_LEN(infoSize));
  // No interface index: the route back decides the way out, and the
  // sender's own scope settles a link-local one.
  unsigned char* data = CMSG_DATA(header);
  memset(data, 0, infoSize);
  // A multicast destination cannot be a source; the system picks one then.
  if (ipv4)
    memcpy(data + offsetof(in_pktinfo, ipi_spec_dst), source.bytes, 4);
  else if (source.bytes[0] != 0xff)
    memcpy(data + offsetof(in6_pktinfo, ipi6_addr), source.bytes, 16);
  return CMSG_SPACE(infoSize);
}

void prepareReply(const uint8_t* buffer, size_t length,
                  const ReceivedDatagram& datagram, PreparedReply& reply) {
  reply.payload = {const_cast<uint8_t*>(buffer), length};
  msghdr& message = reply.message;
  message = {};
  message.msg_name = const_cast<SocketAddress*>(&datagram.sender);
  message.msg_namelen = datagram.senderLength;
  message.msg_iov = &reply.payload;
  message.msg_iovlen = 1;
  const size_t controlLength = buildReplyControl(datagram, replyControl.bytes,
                                                 sizeof replyControl.bytes);
  if (controlLength != 0) {
    message.msg_control = replyControl.bytes;
    message.msg_controllen =
        static_cast<decltype(message.msg_controllen)>(controlLength);
  }
}

ssize_t sendPrepared(int socket, const PreparedReply& reply) {
  return sendmsg(socket, &reply.message, 0);
}

ssize_t sendReply(int socket, const uint8_t* buffer, size_t length,
                  const ReceivedDatagram& datagram) {
  PreparedReply reply;
  prepareReply(buffer, length, datagram, reply);
  return sendPrepared(socket, reply);
}
