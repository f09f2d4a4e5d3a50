// SPDX-License-Identifier: ISC
// The product's own reading of numbers-and-dots texts against glibc's, which
// is the reference: every text must be accepted or rejected alike, with the
// same address, and read by readAddressText as inet_addr reads it. The input
// is one text, up to its first NUL.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ip_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  in_addr reference = {};
  const bool referenceAccepts = inet_aton(text.c_str(), &reference) != 0;
  std::uint32_t networkOrder = 0x5a5a5a5au;
  const bool accepts = readIpv4Text(text.c_str(), networkOrder);
  if (accepts != referenceAccepts) std::abort();
  if (accepts && networkOrder != reference.s_addr) std::abort();
  if (!accepts && networkOrder != 0x5a5a5a5au) std::abort();
  if (text.find(':') == std::string::npos &&
      ipv4Value(readAddressText(text.c_str())) != inet_addr(text.c_str()))
    std::abort();
  return 0;
}
