// SPDX-License-Identifier: ISC
// The probe as a STAMP / TWAMP Light session-sender: the test packets it
// sends and how it judges a reflector's reply, free of sockets and clocks
// so a table of made-up replies can test every verdict.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "../clock_state.h"
#include "../stamp_packet.h"
#include "probe_options.h"
#include "probe_tally.h"
#include "round_trip.h"

// What is wrong with a reply, in the order it is judged; the first found
// is told.
enum class StampProblem : uint8_t {
  none,
  echoed,                 // the packet came back as sent: an echo, no reflector
  tooShort,               // not even the copied sender's fields
  noTtl,                  // everything but the Ses-Sender TTL
  wrongLength,            // not as long as the packet sent
  copiedTimestamp,        // the copy of T1 is not the one sent
  copiedEstimate,         // the copy of the sender's Error Estimate is not it
  zeroMultiplier,         // the reflector's Error Estimate states no error
  transmitBeforeReceive,  // T3 before T2
  turnaroundTooLong,      // longer than the whole round trip
  paddingChanged,         // the octets after the base did not come back
};

// The words that say what the problem is.
const char* stampProblemText(StampProblem problem);

// The sender's clock as the kernel reports it when the run starts.
using SenderClock = ClockState;

struct StampSent {
  uint64_t wire[kMaxProbeCount];   // T1 as sent
  int64_t unixNs[kMaxProbeCount];  // T1 on the UTC scale
};

struct StampTally {
  ProbeTally probe;  // outcomes, duplicates, reordering, strays, round trips
  RoundTrips turnarounds;
  RoundTrips forward;
  RoundTrips backward;
  StampSent sent;
  // A stateful reflector numbers what it reflected itself: its sequence
  // differs from the sender's once a datagram was lost on the way there.
  bool stateful = false;
  bool anyReflected = false;
  uint32_t highestSenderSequence = 0;
  uint32_t itsReflectorSequence = 0;  // of the reply to the highest one
  uint32_t highestReflectorSequence = 0;
  uint32_t reflected = 0;  // datagrams with a reply that has the fields
};

struct StampReply {
  const uint8_t* bytes;
  size_t length;
  bool fromTarget;
  bool inTime;
  int64_t receivedUnixNs;  // T4 on the UTC scale
};

struct StampVerdict {
  bool known = false;  // it answers a datagram sent
  uint32_t sequence = 0;
  bool duplicate = false;
  bool reordered = false;
  bool late = false;
  bool otherAddress = false;
  StampProblem problem = StampProblem::none;
  ReflectorPacket fields;
  bool hasTtl = false;
  // Both ends say their clocks are synchronised, so the one-way delays
  // mean something.
  bool oneWay = false;
  bool reflectorSynchronized = false;
  bool reflectorPtp = false;
  int64_t roundTripNs = 0;   // without the turnaround
  int64_t turnaroundNs = 0;  // T3 - T2
  int64_t forwardNs = 0;     // T2 - T1
  int64_t backwardNs = 0;    // T4 - T3
};

// Writes the test packet of a sequence number, sent at t1: the fields, then
// zeros to size.
void buildStampPacket(uint8_t* out, uint32_t size, uint32_t sequence,
                      uint64_t t1, uint16_t errorEstimate);

// The moment on the wire scale (NTP's, or PTP's on TAI) of a UTC time.
uint64_t stampWireTime(int64_t unixNs, bool ptp, int32_t taiOffset);

// A wire time of either scale, read near nearUnixNs, back on UTC.
int64_t stampUnixNs(uint64_t wire, bool ptp, int32_t taiOffset,
                    int64_t nearUnixNs);

// Judges a reply against what was sent and counts it. The first reply of a
// datagram decides its outcome: from another address, late, malformed
// (counted as corrupted); else intact. Only an intact reply has figures.
StampVerdict tallyStampReply(StampTally& tally, const ProbeConfig& config,
                             const SenderClock& clock, const StampReply& reply);

// Loss told apart by direction, from a stateful reflector's numbering: up
// to the last datagram answered, those lost on the way there and back.
struct DirectionalLoss {
  bool known;
  uint32_t forward, backward;
};

DirectionalLoss directionalLoss(const StampTally& tally);
