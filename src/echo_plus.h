// SPDX-License-Identifier: ISC
// The responder's own fields in plus mode: sequence number, receive time and
// reply time, and in microsecond mode the reply failure count (the
// statistics keep it), each 32 bits in network byte order.
#pragma once

#include <stdint.h>
#include <time.h>

constexpr int kSequenceOffset = 4;
constexpr int kReceiveTimeOffset = 8;
constexpr int kReplyTimeOffset = 12;
constexpr int kFailureCountOffset = 16;

// Whole seconds, as the device's agent and the tools built for this
// responder read them; or microseconds with the failure count, as standard
// Echo Plus generators read them.
enum class StampUnit { seconds, microseconds };

// The responder's sequence number; the next datagram handled in plus mode
// carries this value.
extern uint32_t TestRespSN;

void storeBigEndian32(uint8_t* at, uint32_t value);

// A time field: the low 32 bits of the moment in the given unit.
uint32_t timeField(const timespec& moment, StampUnit unit);

// Stamps the arrival time; called before the hold.
void stampReceiveTime(uint8_t* buffer, const timespec& arrival, StampUnit unit);

// The clock-free half of stampReplyFields: the reply time, the sequence
// number and, in microseconds, the failure count, each as given.
void stampReplyValues(uint8_t* buffer, const timespec& now, uint32_t sequence,
                      uint32_t failureCount, StampUnit unit);

// Stamps the reply time from the wall clock, the sequence number and, in
// microseconds, failedReplies (the statistics' count of failed sends so
// far), then advances TestRespSN; called after the hold.
void stampReplyFields(uint8_t* buffer, StampUnit unit, uint32_t failedReplies);
