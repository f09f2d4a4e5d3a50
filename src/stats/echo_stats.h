// SPDX-License-Identifier: ISC
// Running results of the echo test: arrival times and four counters.
#pragma once

#include <stdint.h>

#include "time_text.h"

struct EchoStats {
  bool firstSeen = false;
  char firstArrival[kTimeTextSize] = {};
  char lastArrival[kTimeTextSize] = {};
  // Unsigned so they wrap modulo 2^32 without overflow; the report shows them
  // as signed 32-bit decimals.
  uint32_t packetsReceived = 0;
  uint32_t packetsReplied = 0;
  uint32_t bytesReceived = 0;
  uint32_t bytesReplied = 0;
  // Replies whose send failed, which plus mode in microseconds stamps into
  // the replies after them; not in the report.
  uint32_t repliesFailed = 0;
};

// Every counted datagram is counted with its 8-byte UDP header.
constexpr uint32_t kUdpHeaderSize = 8;

// Counts a received datagram of length bytes (the clock-free half of
// recordArrival).
void countReceived(EchoStats& stats, int32_t length);

// Records the arrival time (the first one only once) and counts the
// datagram.
void recordArrival(EchoStats& stats, int32_t length, const timespec& arrival);

// Counts a reply from the send call's result; a failed send (negative) sent
// nothing and counts only as a failed reply.
void recordReply(EchoStats& stats, int64_t sent);
