// SPDX-License-Identifier: ISC
// Test packets and the reflector's options from arbitrary bytes. The input's
// first byte picks what is fuzzed. A reflected packet must hold the
// sender's fields at their copies, zeros where the base has them and the
// octets from 44 on unchanged, and read back as written; a time must come
// back from both formats; the options must never read past their
// arguments, and what they accept must be in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reflector_options.h"
#include "stamp_packet.h"
#include "stamp_reflector.h"

namespace {

void fuzzPacket(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> packet(data, data + size);
  if (packet.size() < kStampBaseLength) packet.resize(kStampBaseLength, 0x5a);
  const std::vector<std::uint8_t> received = packet;
  const std::size_t length = reflectInPlace(packet.data(), size, 0x01020304u,
                                            0x8001, 0x1122334455667788u, 9);
  if (length != reflectedLength(size)) std::abort();
  if (length == 0) {
    if (packet != received) std::abort();
    return;
  }
  if (std::memcmp(packet.data() + 24, received.data(), 14) != 0) std::abort();
  for (std::size_t i : {14u, 15u, 38u, 39u, 41u, 42u, 43u})
    if (packet[i] != 0) std::abort();
  if (std::memcmp(packet.data() + 44, received.data() + 44,
                  packet.size() - 44) != 0)
    std::abort();
  ReflectorPacket fields;
  if (readReflectorPacket(packet.data(), length, fields) !=
          ReflectorReplyShape::complete ||
      fields.sequence != 0x01020304u || fields.senderTtl != 9 ||
      fields.receiveTimestamp != 0x1122334455667788u)
    std::abort();
}

void fuzzTime(const std::uint8_t* data, std::size_t size) {
  std::uint64_t word = 0;
  std::memcpy(&word, data, size < 8 ? size : 8);
  UnixTime moment;
  // Within 68 years of the reference, where a wire time is unambiguous.
  moment.seconds =
      std::int64_t{1797768005} + static_cast<std::int32_t>(word >> 32) / 2;
  moment.nanoseconds = static_cast<std::uint32_t>(word) % 1000000000u;
  for (bool ptp : {false, true}) {
    const UnixTime back = wireToUnix(unixToWire(moment, ptp), ptp, 1797768005);
    if (back.seconds != moment.seconds ||
        back.nanoseconds != moment.nanoseconds)
      std::abort();
  }
  const ErrorEstimate estimate = estimateCovering(word, false, false);
  if (estimate.multiplier == 0 || estimateNanoseconds(estimate) < word)
    std::abort();
}

void fuzzOptions(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1, "zandrel");
  std::string current;
  for (std::size_t i = 0; i < size && arguments.size() < 80; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  arguments.push_back(current);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(argument.c_str());
  StampConfig config;
  StampOptionProblem problem;
  if (!readStampOptions(static_cast<int>(argv.size()), argv.data(), config,
                        problem)) {
    if (problem.option == nullptr || problem.allowed == nullptr) std::abort();
    char line[512];
    formatStampProblem("zandrel", problem, line, sizeof line);
    if (std::strlen(line) == 0) std::abort();
    return;
  }
  if (config.portNumber < 1 || config.portNumber > 65535 ||
      config.maxTtl == 0 || config.allowedPrefixCount > kMaxAllowedPrefixes ||
      config.allowedPortCount > kMaxAllowedPortRanges)
    std::abort();
  for (std::size_t i = 0; i < config.allowedPrefixCount; ++i) {
    const AddressPrefix& prefix = config.allowedPrefixes[i];
    if (prefix.length > (prefix.address.family == AF_INET ? 32 : 128))
      std::abort();
    if (!isInPrefix(prefix, prefix.address)) std::abort();
  }
  for (std::size_t i = 0; i < config.allowedPortCount; ++i)
    if (config.allowedPorts[i].first == 0 ||
        config.allowedPorts[i].first > config.allowedPorts[i].last)
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0:
      fuzzPacket(data + 1, size - 1);
      break;
    case 1:
      fuzzTime(data + 1, size - 1);
      break;
    default:
      fuzzOptions(data + 1, size - 1);
  }
  return 0;
}
