// SPDX-License-Identifier: ISC
// The product's own reading of IPv6 texts against glibc's inet_pton, which is
// the reference: every text must be accepted or rejected alike, with the
// same 16 bytes. The input is one text, up to its first NUL.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ip_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::uint8_t reference[16] = {};
  const bool referenceAccepts =
      inet_pton(AF_INET6, text.c_str(), reference) == 1;
  std::uint8_t bytes[16];
  std::memset(bytes, 0x5a, sizeof bytes);
  const bool accepts =
      readIpv6Text(text.c_str(), std::strlen(text.c_str()), bytes);
  if (accepts != referenceAccepts) std::abort();
  if (accepts && std::memcmp(bytes, reference, 16) != 0) std::abort();
  return 0;
}
