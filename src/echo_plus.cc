// Plus-mode stamps, written into the datagram buffer whatever the received
// length: the reply's length decides which of them go back.
#include "echo_plus.h"

#include <ctime>

std::uint32_t TestRespSN = 0;

// Byte by byte, so the wire carries the same bytes on either host order and
// no word is stored unaligned on the device.
void storeBigEndian32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 3; i >= 0; --i, value >>= 8)
    at[i] = static_cast<std::uint8_t>(value & 0xffu);
}

// The field holds the low 32 bits of the seconds count.
static std::uint32_t lowBits(std::int64_t seconds) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds));
}

void stampReceiveSeconds(std::uint8_t* buffer, std::int64_t seconds) {
  storeBigEndian32(buffer + kReceiveTimeOffset, lowBits(seconds));
}

void stampReplyValues(std::uint8_t* buffer, std::int64_t seconds,
                      std::uint32_t sequence) {
  storeBigEndian32(buffer + kReplyTimeOffset, lowBits(seconds));
  storeBigEndian32(buffer + kSequenceOffset, sequence);
}

void stampReceiveTime(std::uint8_t* buffer) {
  stampReceiveSeconds(buffer, time(nullptr));
}

void stampReplyFields(std::uint8_t* buffer) {
  stampReplyValues(buffer, time(nullptr), TestRespSN++);
}
