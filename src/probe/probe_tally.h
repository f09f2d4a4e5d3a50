// What the probe sends and how it judges what comes back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "probe_options.h"

std::uint32_t loadBigEndian32(const std::uint8_t* at);

// The client's sequence number in bytes 0 to 3, then a pattern that depends
// on it, so a reply of another datagram cannot pass for this one.
void fillProbeDatagram(std::uint8_t* out, std::uint32_t size,
                       std::uint32_t sequence);

struct PlusFields {
  std::uint32_t responderSequence;
  std::uint32_t receiveTime;
  std::uint32_t replyTime;
};

PlusFields readPlusFields(const std::uint8_t* reply);

struct ReplyVerdict {
  bool known = false;  // the sequence is one that was sent
  std::uint32_t sequence = 0;
  bool duplicate = false;
  bool reordered = false;
  bool corrupted = false;
  bool late = false;
};

struct ProbeTally {
  std::uint32_t sent = 0;
  std::uint32_t received = 0;  // distinct datagrams back within the timeout
  std::uint32_t intact = 0;    // of those, unchanged where they must be
  std::uint32_t duplicated = 0;
  std::uint32_t reordered = 0;
  std::uint32_t corrupted = 0;
  std::uint32_t late = 0;
  bool anySeen = false;
  std::uint32_t highestSeen = 0;
  bool seen[kMaxProbeCount] = {};
  double roundTripMs[kMaxProbeCount] = {};
  std::uint32_t roundTrips = 0;
};

// Judges one reply: whether it belongs to a sent datagram, came back
// unchanged (in plus mode, but for the responder's fields), was seen before,
// came after a later one, or after its timeout. Counts it in the tally.
ReplyVerdict tallyReply(ProbeTally& tally, const ProbeConfig& config,
                        const std::uint8_t* reply, std::size_t length,
                        bool inTime, double roundTripMs);

struct RoundTripSummary {
  double minimum, median, maximum;
};

// Sorts the tally's round trips in place; all zero when there are none.
RoundTripSummary summarizeRoundTrips(ProbeTally& tally);

inline std::uint32_t lostCount(const ProbeTally& tally) {
  return tally.sent - tally.received;
}

inline bool allIntact(const ProbeTally& tally) {
  return tally.intact == tally.sent;
}
