// SPDX-License-Identifier: ISC
// Plus-mode stamps, written into the datagram buffer whatever the received
// length: the reply's length decides which of them go back.
#include "echo_plus.h"

#include "clock.h"

uint32_t TestRespSN = 0;

// Byte by byte, so the wire carries the same bytes on either host order and
// no word is stored unaligned on the device.
void storeBigEndian32(uint8_t* at, uint32_t value) {
  for (int i = 3; i >= 0; --i, value >>= 8)
    at[i] = static_cast<uint8_t>(value & 0xffu);
}

uint32_t timeField(const timespec& moment, StampUnit unit) {
  // Only the low 32 bits go out, so 32-bit arithmetic gives them exactly
  // and the target needs no 64-bit helpers.
  const auto seconds = static_cast<uint32_t>(
      static_cast<uint64_t>(static_cast<int64_t>(moment.tv_sec)));
  if (unit == StampUnit::seconds) return seconds;
  return seconds * 1000000u + static_cast<uint32_t>(moment.tv_nsec) / 1000u;
}

void stampReceiveTime(uint8_t* buffer, const timespec& arrival,
                      StampUnit unit) {
  storeBigEndian32(buffer + kReceiveTimeOffset, timeField(arrival, unit));
}

void stampReplyValues(uint8_t* buffer, const timespec& now, uint32_t sequence,
                      uint32_t failureCount, StampUnit unit) {
  storeBigEndian32(buffer + kReplyTimeOffset, timeField(now, unit));
  storeBigEndian32(buffer + kSequenceOffset, sequence);
  if (unit == StampUnit::microseconds)
    storeBigEndian32(buffer + kFailureCountOffset, failureCount);
}

void stampReplyFields(uint8_t* buffer, StampUnit unit, uint32_t failedReplies) {
  stampReplyValues(buffer, readWallClock(), TestRespSN++, failedReplies, unit);
}
