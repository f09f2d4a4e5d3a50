// SPDX-License-Identifier: ISC
// Building probe datagrams and judging replies, apart from the socket so the
// judging can be tested with made-up replies.
#include "probe_tally.h"

#include "probe_pacing.h"

#include <string.h>

namespace {

constexpr size_t kFirstStampByte = 4;
constexpr size_t kPastSecondStamps = 16;
constexpr size_t kPastMicrosecondStamps = 20;  // with the failure count

// Bytes 4 to 15 as sent: as stamps they read the same responder sequence in
// every datagram and a reply time one unit (second or microsecond) before
// the receive time. A responder that stamps writes a later reply time, so
// its fields can never equal the fill by accident, whatever values its
// counter and clock have; one that stamps nothing sends the fill back and
// fails every test of the fields, and one that stamps part of them fails at
// least one.
constexpr uint8_t kStampFill[12] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                    0xff, 0xff, 0xff, 0xff, 0xff, 0xfe};

// Processing times that a one-second hold can give: whole seconds of a
// clock may read 0 to 3 apart; microseconds read half a second to three.
constexpr int32_t kMinSeconds = 0, kMaxSeconds = 3;
constexpr int32_t kMinMicroseconds = 500000, kMaxMicroseconds = 3000000;

uint8_t patternByte(uint32_t sequence, size_t offset) {
  if (offset >= kFirstStampByte && offset < kPastSecondStamps)
    return kStampFill[offset - kFirstStampByte];
  return static_cast<uint8_t>((sequence * 31u + offset * 7u + 0x5au) & 0xffu);
}

size_t pastResponderFields(StampMode mode) {
  switch (mode) {
    case StampMode::seconds:
      return kPastSecondStamps;
    case StampMode::microseconds:
      return kPastMicrosecondStamps;
    case StampMode::none:
      break;
  }
  return kFirstStampByte;
}

bool isIntact(const ProbeConfig& config, const ReplyFacts& reply,
              uint32_t sequence) {
  if (reply.length != config.size) return false;
  const size_t pastFields = pastResponderFields(config.stamps);
  for (size_t i = 4; i < reply.length; ++i)
    if ((i < kFirstStampByte || i >= pastFields) &&
        reply.bytes[i] != patternByte(sequence, i))
      return false;
  return true;
}

// later - earlier of two counters that wrap at 2^32, in two's complement by
// arithmetic so no out-of-range value is cast.
int32_t wrappedDifference(uint32_t later, uint32_t earlier) {
  const uint32_t difference = later - earlier;
  return difference <= 0x7fffffffu ? static_cast<int32_t>(difference)
                                   : -static_cast<int32_t>(~difference) - 1;
}

}  // namespace

uint32_t loadBigEndian32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) << 24 |
         static_cast<uint32_t>(at[1]) << 16 |
         static_cast<uint32_t>(at[2]) << 8 | at[3];
}

void fillProbeDatagram(uint8_t* out, uint32_t size, uint32_t sequence) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<uint8_t>(sequence >> (24 - 8 * i));
  for (size_t i = 4; i < size; ++i) out[i] = patternByte(sequence, i);
}

StampFields readStampFields(const uint8_t* reply) {
  return {loadBigEndian32(reply + 4), loadBigEndian32(reply + 8),
          loadBigEndian32(reply + 12)};
}

int32_t processingTime(const StampFields& fields) {
  return wrappedDifference(fields.replyTime, fields.receiveTime);
}

bool isStamped(StampMode mode, const uint8_t* reply,
               const uint32_t* previousSequence) {
  if (memcmp(reply + kFirstStampByte, kStampFill, sizeof kStampFill) == 0)
    return false;
  const StampFields fields = readStampFields(reply);
  const int32_t processing = processingTime(fields);
  const bool microseconds = mode == StampMode::microseconds;
  if (processing < (microseconds ? kMinMicroseconds : kMinSeconds) ||
      processing > (microseconds ? kMaxMicroseconds : kMaxSeconds))
    return false;
  // Above the previous one modulo 2^32, as the counter wraps; refused
  // senders in between leave gaps.
  return previousSequence == nullptr ||
         wrappedDifference(fields.responderSequence, *previousSequence) > 0;
}

ReplyVerdict tallyReply(ProbeTally& tally, const ProbeConfig& config,
                        const ReplyFacts& reply) {
  ReplyVerdict verdict;
  verdict.otherAddress = !reply.fromTarget;
  if (reply.length < kMinPlainSize) {
    ++tally.strays;
    return verdict;
  }
  verdict.sequence = loadBigEndian32(reply.bytes);
  verdict.known = verdict.sequence < tally.sent;
  if (!verdict.known) {
    ++tally.strays;
    return verdict;
  }
  verdict.corrupted = !isIntact(config, reply, verdict.sequence);
  DatagramOutcome& outcome = tally.outcome[verdict.sequence];
  if (outcome != DatagramOutcome::lost) {
    verdict.duplicate = true;
    ++tally.duplicated;
    return verdict;
  }
  if (tally.anySeen && verdict.sequence < tally.highestSeen) {
    verdict.reordered = true;
    ++tally.reordered;
  } else {
    tally.highestSeen = verdict.sequence;
  }
  tally.anySeen = true;
  verdict.late = !reply.inTime;
  verdict.early = config.stamps == StampMode::none &&
                  reply.roundTripNs + kEarlyToleranceNs <
                      holdMs(config) * kNanosecondsPerMillisecond;
  if (config.stamps != StampMode::none &&
      reply.length >= pastResponderFields(config.stamps)) {
    // Only replies in the order sent say anything about the responder's
    // counter; a reordered one is judged by its times alone.
    const bool follows = tally.anyStamped && !verdict.reordered;
    verdict.unstamped =
        !isStamped(config.stamps, reply.bytes,
                   follows ? &tally.lastResponderSequence : nullptr);
    if (!verdict.unstamped && !verdict.reordered) {
      tally.anyStamped = true;
      tally.lastResponderSequence =
          readStampFields(reply.bytes).responderSequence;
    }
  } else if (config.stamps != StampMode::none) {
    verdict.unstamped = true;
  }
  if (verdict.otherAddress)
    outcome = DatagramOutcome::otherAddress;
  else if (verdict.late)
    outcome = DatagramOutcome::late;
  else if (verdict.early)
    outcome = DatagramOutcome::early;
  else if (verdict.corrupted)
    outcome = DatagramOutcome::corrupted;
  else if (verdict.unstamped)
    outcome = DatagramOutcome::unstamped;
  else
    outcome = DatagramOutcome::intact;
  if (reply.fromTarget && reply.inTime)
    recordRoundTrip(tally.roundTrips, verdict.sequence, reply.roundTripNs);
  return verdict;
}

bool tallyRefusal(ProbeTally& tally, uint32_t sequence) {
  if (sequence >= tally.sent ||
      tally.outcome[sequence] != DatagramOutcome::lost)
    return false;
  tally.outcome[sequence] = DatagramOutcome::refused;
  return true;
}

OutcomeCounts countOutcomes(const ProbeTally& tally) {
  OutcomeCounts counts = {0, 0, 0, 0, 0, 0, 0, 0};
  for (uint32_t i = 0; i < tally.sent; ++i) {
    switch (tally.outcome[i]) {
      case DatagramOutcome::lost:
        ++counts.lost;
        break;
      case DatagramOutcome::intact:
        ++counts.intact;
        break;
      case DatagramOutcome::late:
        ++counts.late;
        break;
      case DatagramOutcome::early:
        ++counts.early;
        break;
      case DatagramOutcome::refused:
        ++counts.refused;
        break;
      case DatagramOutcome::corrupted:
        ++counts.corrupted;
        break;
      case DatagramOutcome::unstamped:
        ++counts.unstamped;
        break;
      case DatagramOutcome::otherAddress:
        ++counts.otherAddress;
        break;
    }
  }
  return counts;
}
