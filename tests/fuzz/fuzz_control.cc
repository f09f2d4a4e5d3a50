// SPDX-License-Identifier: ISC
// The control-message walk over any bytes, in a buffer of exactly the given
// length, so that a header whose length claims more than is there shows as a
// read past the end. The seeds hold each stamp form, the 64-bit ones too.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "datagram_io.h"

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
  if (arrivalKnown &&
      (datagram.arrival.tv_nsec < 0 || datagram.arrival.tv_nsec >= 1000000000L))
    std::abort();
  if (datagram.destinationKnown && datagram.destination.family != AF_INET &&
      datagram.destination.family != AF_INET6)
    std::abort();
  return 0;
}
