// The responder's own fields in plus mode: sequence number, receive time and
// reply time, each 32 bits in network byte order.
#pragma once

#include <cstdint>

constexpr int kSequenceOffset = 4;
constexpr int kReceiveTimeOffset = 8;
constexpr int kReplyTimeOffset = 12;

// The responder's sequence number; the next datagram handled in plus mode
// carries this value.
extern std::uint32_t TestRespSN;

void storeBigEndian32(std::uint8_t* at, std::uint32_t value);

// The clock-free halves of the stamps: seconds is the whole-second clock.
void stampReceiveSeconds(std::uint8_t* buffer, std::int64_t seconds);
void stampReplyValues(std::uint8_t* buffer, std::int64_t seconds,
                      std::uint32_t sequence);

// Stamps the receive time; called before the hold.
void stampReceiveTime(std::uint8_t* buffer);

// Stamps the reply time and the sequence number, then advances TestRespSN;
// called after the hold.
void stampReplyFields(std::uint8_t* buffer);
