// SPDX-License-Identifier: ISC
// The time text over every 64-bit second and every microsecond count: never
// longer than its buffer, always six microsecond digits, and the same date
// and time as the C library's UTC conversion wherever that one works.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "stats/time_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 12) return 0;
  std::uint64_t raw = 0;
  for (int i = 0; i < 8; ++i) raw = raw << 8 | data[i];
  std::uint32_t micros = 0;
  for (int i = 8; i < 12; ++i) micros = micros << 8 | data[i];
  micros %= 1000000;
  const auto seconds = static_cast<std::int64_t>(raw);

  char text[kTimeTextSize];
  std::memset(text, 'x', sizeof text);
  formatTimeText(text, seconds, micros);
  const std::size_t length = strnlen(text, sizeof text);
  if (length >= sizeof text) std::abort();
  const char* stop = std::strchr(text, '.');
  if (stop == nullptr || std::strlen(stop) != 7) std::abort();
  if (static_cast<std::uint32_t>(std::atoi(stop + 1)) != micros) std::abort();

  const std::time_t moment = static_cast<std::time_t>(seconds);
  std::tm fields;
  if (gmtime_r(&moment, &fields) == nullptr) return 0;
  char expected[kTimeTextSize];
  std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S", &fields);
  const std::size_t dateLength = static_cast<std::size_t>(stop - text);
  if (std::strlen(expected) != dateLength ||
      std::memcmp(expected, text, dateLength) != 0)
    std::abort();
  return 0;
}
