// SPDX-License-Identifier: ISC
// What the probe sends and how it judges what comes back.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "probe_options.h"
#include "round_trip.h"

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
  early,
  corrupted,
  unstamped,
  otherAddress,
  refused,  // the target's host said that nothing listens on the port
};

struct ReplyVerdict {
  bool known = false;  // the sequence is one that was sent
  uint32_t sequence = 0;
  bool duplicate = false;
  bool reordered = false;
  bool corrupted = false;
  bool unstamped = false;
  bool late = false;
  bool early = false;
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
  RoundTrips roundTrips;  // of the replies from the target in time
};

// A paced responder holds a datagram at least a second; a reply this much
// sooner cannot have waited it out. A scheduler tick at the slowest common
// rate, so that a coarse clock at either end does not make a held reply
// look early.
constexpr int64_t kEarlyToleranceNs = 10000000;

struct ReplyFacts {
  const uint8_t* bytes;
  size_t length;
  bool fromTarget;  // its source is the address and port probed
  bool inTime;
  int64_t roundTripNs;
};

// Judges one reply: whether it belongs to a sent datagram, came from the
// target, came back unchanged (but for the responder's fields), stamped, was
// seen before, came after a later one, after its timeout, or (in plain mode,
// unless the target answers at once) before the hold could have ended. The
// first reply of a datagram decides its outcome, under the first that
// applies of: from another address, late, early, corrupted, unstamped; else
// intact.
ReplyVerdict tallyReply(ProbeTally& tally, const ProbeConfig& config,
                        const ReplyFacts& reply);

// The target's host refused a datagram not yet answered: its outcome, unless
// a reply decided it already. False for a sequence not sent or decided.
bool tallyRefusal(ProbeTally& tally, uint32_t sequence);

struct OutcomeCounts {
  uint32_t intact, lost, late, early, corrupted, unstamped, otherAddress,
      refused;
};

// Every datagram sent is in exactly one of the counts.
OutcomeCounts countOutcomes(const ProbeTally& tally);

// Datagrams with a reply of their own, whatever it was like.
inline uint32_t receivedCount(const OutcomeCounts& counts, uint32_t sent) {
  return sent - counts.lost - counts.refused;
}

// A run passes when something was sent and all of it came back intact.
inline bool allIntact(const ProbeTally& tally) {
  return tally.sent != 0 && countOutcomes(tally).intact == tally.sent;
}
