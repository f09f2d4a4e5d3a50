// SPDX-License-Identifier: ISC
// The session-sender's packets and verdicts, on the shared packet code.
#include "stamp_sender.h"

#include <string.h>

namespace {

// Builds test packets, converts between UTC and wire time, and turns each reply into a verdict and
// counts. tallyStampReply has identify find the datagram answered, which tries an echo first and
// then hands the reflector's fields to judgeFields; the verdict then updates the StampTally, from
// which directionalLoss later works out its figures. The send times in tally.sent and the count
// probe.sent must be filled in before a reply is judged, since a sequence below probe.sent is used
// as an index without further checks.
constexpr int64_t kNanosecondsPerSecond = 1000000000;

// Indexed by the value of StampProblem, so the texts must keep the order of the enumerators, with
// one text for each.
const char* const kProblemTexts[] = {
    "",
    "echoed unchanged: an echo, not a STAMP or TWAMP reflector",
    "too short for the reflector's fields",
    "no Ses-Sender TTL: shorter than 41 octets",
    "not as long as the packet sent",
    "the copied sender's timestamp is not the one sent",
    "the copied sender's Error Estimate is not the one sent",
    "the reflector's Error Estimate has a multiplier of 0",
    "T3 before T2",
    "turnaround (T3 - T2) longer than the round trip",
    "the padding did not come back as sent",
};

// An empty range counts as zero, so a packet with no octets after the base passes the padding
// check.
bool allZero(const uint8_t* bytes, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// Whether the reply is the datagram of its first four octets as sent.
bool isEcho(const StampTally& tally, const SenderClock& clock,
            const StampReply& reply) {
  if (reply.length < kSenderMinimumLength) return false;
  const uint32_t sequence = loadBigEndian32(reply.bytes);
  // Must precede the look-up of the send time, as the sequence comes from the network.
  if (sequence >= tally.probe.sent) return false;
  uint8_t sent[kStampBaseLength];
  // The packet is rebuilt from its sequence and send time rather than kept, so clock must hold the
  // Error Estimate it was sent with.
  buildStampPacket(sent, kStampBaseLength, sequence, tally.sent.wire[sequence],
                   clock.errorEstimate);
  // A truncated echo is compared over what arrived; octets after the base are not looked at.
  const size_t compared =
      reply.length < kStampBaseLength ? reply.length : kStampBaseLength;
  return memcmp(sent, reply.bytes, compared) == 0;
}

// What is wrong with a reply of the reflector's shape; its figures when
// nothing is.
StampProblem judgeFields(const StampTally& tally, const ProbeConfig& config,
                         const SenderClock& clock, const StampReply& reply,
                         StampVerdict& verdict) {
  const ReflectorPacket& fields = verdict.fields;
  const ErrorEstimate reflector = decodeErrorEstimate(fields.errorEstimate);
  // Set before any check can return, so that a malformed reply still reports its reflector's
  // clock.
  verdict.reflectorSynchronized = reflector.synchronized;
  verdict.reflectorPtp = reflector.ptp;
  if (!verdict.hasTtl) return StampProblem::noTtl;
  if (reply.length != config.size) return StampProblem::wrongLength;
  if (fields.senderTimestamp != tally.sent.wire[verdict.sequence])
    return StampProblem::copiedTimestamp;
  if (fields.senderErrorEstimate != clock.errorEstimate)
    return StampProblem::copiedEstimate;
  if (reflector.multiplier == 0) return StampProblem::zeroMultiplier;
  const int64_t t1 = tally.sent.unixNs[verdict.sequence];
  const int64_t t4 = reply.receivedUnixNs;
  // The scale is the one the reflector states, which may differ from config.ptp. T4 serves as the
  // nearby moment for reading the wire time.
  const int64_t t2 =
      stampUnixNs(fields.receiveTimestamp, reflector.ptp, clock.taiOffset, t4);
  const int64_t t3 =
      stampUnixNs(fields.transmitTimestamp, reflector.ptp, clock.taiOffset, t4);
  verdict.turnaroundNs = t3 - t2;
  // A return from here on leaves some figures set, so callers must look at problem before using
  // them.
  if (verdict.turnaroundNs < 0) return StampProblem::transmitBeforeReceive;
  // With T1 = 0, T2 = 40, T3 = 45 and T4 = 60 ms, the turnaround is 5, the round trip 55, forward
  // 40 and backward 15. A reflector clock 100 ms ahead gives forward 140 and backward -85, but the
  // round trip stays 55: its offset cancels out, which is why only the one-way delays need
  // synchronised clocks.
  verdict.roundTripNs = (t4 - t1) - verdict.turnaroundNs;
  if (verdict.roundTripNs < 0) return StampProblem::turnaroundTooLong;
  if (!allZero(reply.bytes, kStampBaseLength, reply.length))
    return StampProblem::paddingChanged;
  verdict.forwardNs = t2 - t1;
  verdict.backwardNs = t4 - t3;
  verdict.oneWay = clock.synchronized && reflector.synchronized;
  return StampProblem::none;
}

// The datagram a reply answers and what is wrong with it; false for a
// stray.
bool identify(const StampTally& tally, const ProbeConfig& config,
              const SenderClock& clock, const StampReply& reply,
              StampVerdict& verdict) {
  const uint32_t sent = tally.probe.sent;
  // Tested first, since an echo long enough would otherwise be read as a reflector's packet with
  // wrong fields.
  if (isEcho(tally, clock, reply)) {
    verdict.sequence = loadBigEndian32(reply.bytes);
    verdict.problem = StampProblem::echoed;
    return true;
  }
  const ReflectorReplyShape shape =
      readReflectorPacket(reply.bytes, reply.length, verdict.fields);
  if (shape == ReflectorReplyShape::tooShort) {
    // A stateless reflector's own sequence is the sender's: the best guess
    // of which datagram a short reply answers.
    if (reply.length < 4 || loadBigEndian32(reply.bytes) >= sent) return false;
    verdict.sequence = loadBigEndian32(reply.bytes);
    verdict.problem = StampProblem::tooShort;
    return true;
  }
  verdict.sequence = verdict.fields.senderSequence;
  // Keeps judgeFields from indexing the send times with a number that was never sent.
  if (verdict.sequence >= sent) return false;
  verdict.hasTtl = shape == ReflectorReplyShape::complete;
  verdict.problem = judgeFields(tally, config, clock, reply, verdict);
  return true;
}

// Say 0 to 4 are sent and 1 is lost on the way there: the reflector numbers 0, 2, 3 and 4 as 0 to
// 3. If its reply to 3 is then lost, the highest sender sequence is 4, its reflector sequence 3,
// and 3 datagrams are reflected. directionalLoss gives 4 - 3 = 1 forward and (3 + 1) - 3 = 1
// backward.
void followReflectorSequence(StampTally& tally, const StampVerdict& verdict) {
  const uint32_t reflectorSequence = verdict.fields.sequence;
  if (reflectorSequence != verdict.sequence) tally.stateful = true;
  // anyReflected lets the first reply in even when its sequence is 0, which is not above the
  // initial 0.
  if (!tally.anyReflected || verdict.sequence > tally.highestSenderSequence) {
    tally.highestSenderSequence = verdict.sequence;
    tally.itsReflectorSequence = reflectorSequence;
  }
  // Kept apart from the number above: when datagrams overtake each other on the way there, the
  // highest one sent need not get the highest reflector number.
  if (!tally.anyReflected || reflectorSequence > tally.highestReflectorSequence)
    tally.highestReflectorSequence = reflectorSequence;
  tally.anyReflected = true;
  ++tally.reflected;
}

}  // namespace

const char* stampProblemText(StampProblem problem) {
  return kProblemTexts[static_cast<size_t>(problem)];
}

void buildStampPacket(uint8_t* out, uint32_t size, uint32_t sequence,
                      uint64_t t1, uint16_t errorEstimate) {
  // The zeros matter beyond tidiness: judgeFields takes any other octet after the base as changed
  // padding.
  memset(out, 0, size);
  SenderPacket fields;
  fields.sequence = sequence;
  fields.timestamp = t1;
  fields.errorEstimate = errorEstimate;
  writeSenderPacket(fields, out, size);
}

uint64_t stampWireTime(int64_t unixNs, bool ptp, int32_t taiOffset) {
  UnixTime moment;
  // Expects a time not before 1970, as the remainder is stored unsigned. With a TAI offset of 37,
  // 1500000000 ns becomes 38 s and 500000000 ns on the PTP scale.
  moment.seconds = unixNs / kNanosecondsPerSecond + (ptp ? taiOffset : 0);
  moment.nanoseconds = static_cast<uint32_t>(unixNs % kNanosecondsPerSecond);
  return unixToWire(moment, ptp);
}

int64_t stampUnixNs(uint64_t wire, bool ptp, int32_t taiOffset,
                    int64_t nearUnixNs) {
  const int64_t shift = ptp ? taiOffset : 0;
  // The nearby time is moved to the wire's scale for the reading, and the result is moved back by
  // the same shift.
  const UnixTime moment =
      wireToUnix(wire, ptp, nearUnixNs / kNanosecondsPerSecond + shift);
  return (moment.seconds - shift) * kNanosecondsPerSecond + moment.nanoseconds;
}

StampVerdict tallyStampReply(StampTally& tally, const ProbeConfig& config,
                             const SenderClock& clock,
                             const StampReply& reply) {
  StampVerdict verdict;
  verdict.otherAddress = !reply.fromTarget;
  ProbeTally& probe = tally.probe;
  verdict.known = identify(tally, config, clock, reply, verdict);
  if (!verdict.known) {
    ++probe.strays;
    return verdict;
  }
  DatagramOutcome& outcome = probe.outcome[verdict.sequence];
  // The outcome lost doubles as "no reply yet", so any other value means the datagram was already
  // settled and this reply must not change it.
  if (outcome != DatagramOutcome::lost) {
    verdict.duplicate = true;
    ++probe.duplicated;
    return verdict;
  }
  // The mark only rises: after 5, both 3 and 4 count as reordered.
  if (probe.anySeen && verdict.sequence < probe.highestSeen) {
    verdict.reordered = true;
    ++probe.reordered;
  } else {
    probe.highestSeen = verdict.sequence;
  }
  probe.anySeen = true;
  verdict.late = !reply.inTime;
  const bool hasFields = verdict.problem != StampProblem::echoed &&
                         verdict.problem != StampProblem::tooShort;
  // Done for late replies and those from another address too, since they also show that the
  // datagram was reflected. Duplicates have returned above; counting them would hide backward
  // loss.
  if (hasFields) followReflectorSequence(tally, verdict);
  if (verdict.otherAddress)
    outcome = DatagramOutcome::otherAddress;
  else if (verdict.late)
    outcome = DatagramOutcome::late;
  else if (verdict.problem != StampProblem::none)
    outcome = DatagramOutcome::corrupted;
  else
    outcome = DatagramOutcome::intact;
  if (outcome == DatagramOutcome::intact) {
    recordRoundTrip(probe.roundTrips, verdict.sequence, verdict.roundTripNs);
    recordRoundTrip(tally.turnarounds, verdict.sequence, verdict.turnaroundNs);
    if (verdict.oneWay) {
      recordRoundTrip(tally.forward, verdict.sequence, verdict.forwardNs);
      recordRoundTrip(tally.backward, verdict.sequence, verdict.backwardNs);
    }
  }
  return verdict;
}

DirectionalLoss directionalLoss(const StampTally& tally) {
  if (!tally.stateful) return {false, 0, 0};
  // Held at 0 when the reflector's number is ahead of the sender's, as the unsigned difference
  // would wrap.
  const uint32_t forward =
      tally.highestSenderSequence >= tally.itsReflectorSequence
          ? tally.highestSenderSequence - tally.itsReflectorSequence
          : 0;
  // Numbers start at 0, so the highest plus one is how many the reflector sent back.
  const uint32_t reflectedByIt = tally.highestReflectorSequence + 1;
  const uint32_t backward =
      reflectedByIt >= tally.reflected ? reflectedByIt - tally.reflected : 0;
  return {true, forward, backward};
}
