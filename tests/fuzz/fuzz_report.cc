// SPDX-License-Identifier: ISC
// The report text over any counters and any time texts that fit their
// buffers: within its buffer, and the counters read back as signed 32-bit
// decimals on the third line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stats/report_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 16) return 0;
  EchoStats stats;
  std::uint32_t counters[4] = {};
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 4; ++i)
      counters[c] = counters[c] << 8 | data[c * 4 + i];
  stats.packetsReceived = counters[0];
  stats.packetsReplied = counters[1];
  stats.bytesReceived = counters[2];
  stats.bytesReplied = counters[3];
  // The rest fills the two time texts, without newlines, cut to fit.
  std::string rest(reinterpret_cast<const char*>(data + 16), size - 16);
  for (char& c : rest)
    if (c == '\n' || c == '\0') c = '_';
  const std::size_t half = rest.size() / 2;
  std::strncpy(stats.firstArrival, rest.substr(0, half).c_str(),
               kTimeTextSize - 1);
  std::strncpy(stats.lastArrival, rest.substr(half).c_str(), kTimeTextSize - 1);

  char text[kReportTextSize + 1];
  const std::size_t length = formatReport(stats, text);
  if (length > kReportTextSize) std::abort();
  text[length] = '\0';
  const char* line3 = std::strchr(std::strchr(text, '\n') + 1, '\n') + 1;
  char* at = nullptr;
  for (int c = 0; c < 4; ++c) {
    const long value = std::strtol(line3, &at, 10);
    if (value != static_cast<std::int32_t>(counters[c])) std::abort();
    if (*at != (c == 3 ? '\n' : ' ')) std::abort();
    line3 = at + 1;
  }
  if (at + 1 != text + length) std::abort();
  return 0;
}
