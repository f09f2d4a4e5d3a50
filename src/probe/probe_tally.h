// SPDX-License-Identifier: ISC
// What the probe sends and how it judges what comes back.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "probe_options.h"

uint32_t loadBigEndian32(const uint8_t* at);

// The client's sequence number in bytes 0 to 3, a fill in bytes 4 to 15 that
// no stamping responder can leave there, then a pattern that depends on the
// sequence number, so a reply of another datagram cannot pass for this one.
void fillProbeDatagram(uint8_t* out, uint32_t size, uint32_t sequence);

struct StampFields {
  uint32_t responderSequence;
  uint32_t receiveTime;
  uint32_t replyTime;
};

// Bytes 4 to 15 of a reply of at least 16 bytes.
StampFields readStampFields(const uint8_t* reply);

// Reply time less receive time, in the mode's unit, across a wrap of the
// 32-bit fields.
int32_t processingTime(const StampFields& fields);

// Whether the fields are a responder's stamps: not the fill sent, a
// processing time a one-second hold can give, and a responder sequence above
// the previous stamped reply's (when there was one).
bool isStamped(StampMode mode, const uint8_t* reply,
               const uint32_t* previousSequence);

// What became of one datagram, decided by its first reply.
enum class DatagramOutcome : uint8_t {
  lost,  // no reply yet
  intact,
  late,
  corrupted,
  unstamped,
  otherAddress,
};

struct ReplyVerdict {
  bool known = false;  // the sequence is one that was sent
  uint32_t sequence = 0;
  bool duplicate = false;
  bool reordered = false;
  bool corrupted = false;
  bool unstamped = false;
  bool late = false;
  bool otherAddress = false;
};

struct ProbeTally {
  uint32_t sent = 0;
  DatagramOutcome outcome[kMaxProbeCount] = {};
  uint32_t duplicated = 0;
  uint32_t reordered = 0;
  uint32_t strays = 0;  // replies that carry no sequence sent
  bool anySeen = false;
  uint32_t highestSeen = 0;
  bool anyStamped = false;
  uint32_t lastResponderSequence = 0;
  int64_t roundTripNs[kMaxProbeCount] = {};
  uint32_t roundTrips = 0;
};

struct ReplyFacts {
  const uint8_t* bytes;
  size_t length;
  bool fromTarget;  // its source is the address and port probed
  bool inTime;
  int64_t roundTripNs;
};

// Judges one reply: whether it belongs to a sent datagram, came from the
// target, came back unchanged (but for the responder's fields), stamped, was
// seen before, came after a later one, or after its timeout. The first reply
// of a datagram decides its outcome, under the first that applies of: from
// another address, late, corrupted, unstamped; else intact.
ReplyVerdict tallyReply(ProbeTally& tally, const ProbeConfig& config,
                        const ReplyFacts& reply);

struct OutcomeCounts {
  uint32_t intact, lost, late, corrupted, unstamped, otherAddress;
};

// Every datagram sent is in exactly one of the counts.
OutcomeCounts countOutcomes(const ProbeTally& tally);

// In nanoseconds; the median of an even count is the lower half of the sum
// of the middle two, which rounds to the same microsecond as their mean.
struct RoundTripSummary {
  int64_t minimum, median, maximum;
};

// Sorts the tally's round trips in place; all zero when there are none.
RoundTripSummary summarizeRoundTrips(ProbeTally& tally);

inline bool allIntact(const ProbeTally& tally) {
  return countOutcomes(tally).intact == tally.sent;
}
