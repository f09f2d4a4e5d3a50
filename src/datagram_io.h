// SPDX-License-Identifier: ISC
// Receiving a datagram with what the kernel knows of it (the address it was
// sent to, its arrival time) and sending the reply from that address. The
// control messages stay in here; the loop sees a plain record.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "ip_address.h"

struct ReceivedDatagram {
  int32_t length = 0;  // payload bytes in the buffer
  SocketAddress sender = {};
  socklen_t senderLength = 0;
  // The address the datagram was sent to, which the reply leaves from; for
  // a broadcast, the receiving interface's own address. Without it the
  // system chooses the reply's source.
  bool destinationKnown = false;
  IpAddress destination;
  // Wall clock: the kernel's receive time, or a reading right after the
  // receive when the kernel gave none.
  timespec arrival = {};
  // The kernel stamped the arrival in whole microseconds only.
  bool arrivalInMicroseconds = false;
  // The TTL or hop limit it arrived with, -1 when the kernel gave none
  // (only a socket asked by requestArrivalTtl is given one).
  int ttl = -1;
};

// Asks the kernel for every datagram's destination and arrival time; at
// start-up only. An option the system refuses costs only that detail.
void requestDatagramDetails(int socket, sa_family_t family);

// Asks the kernel for every datagram's TTL or hop limit, and sends with
// ttl as both; at start-up only, and a refused option costs that detail.
void requestArrivalTtl(int socket, sa_family_t family);
void setSendTtl(int socket, sa_family_t family, int ttl);

// One blocking receive into buffer; false when it fails.
bool receiveDatagram(int socket, uint8_t* buffer, size_t size,
                     ReceivedDatagram& datagram);

// Sends length bytes of buffer back to the sender, from the address the
// datagram was sent to; the send call's result.
ssize_t sendReply(int socket, const uint8_t* buffer, size_t length,
                  const ReceivedDatagram& datagram);

// sendReply in two steps, so that the buffer's last bytes can be written
// between them, as close to the send as can be: the message is built, and
// the buffer is read only by the send.
struct PreparedReply {
  iovec payload;
  msghdr message;
};
void prepareReply(const uint8_t* buffer, size_t length,
                  const ReceivedDatagram& datagram, PreparedReply& reply);
ssize_t sendPrepared(int socket, const PreparedReply& reply);

// The pure halves. readDatagramDetails fills destination and arrival from a
// received message's control messages and says whether an arrival time was
// among them; buildReplyControl writes the control message that sets the
// reply's source and returns its length (0 for none).
bool readDatagramDetails(const msghdr& message, ReceivedDatagram& datagram);
size_t buildReplyControl(const ReceivedDatagram& datagram, void* control,
                         size_t size);

// Room for every control message a receive may carry, and for the C
// library's own copy of a timestamp that it converts for 64-bit time.
constexpr size_t kControlSize = 256;
