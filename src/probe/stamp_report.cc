// SPDX-License-Identifier: ISC
// The session-sender's lines and JSON document; rows of counts are tables
// of values with the words that follow them, in reading order.
#include "stamp_report.h"

namespace {

// Prints a probe run in three stages, header, replies and summary, each as text or as JSON by
// config.json. The JSON is one document written piece by piece: the header leaves the replies
// array open, a reply adds its record, and the summary writes the last braces, so the calls must
// come in that order. Figures come from the StampVerdict of a reply and from the StampTally of the
// run. What has no meaning is null in JSON, and left out or put in words in text.
void putBool(FILE* out, const char* member, bool value) {
  putText(out, member);
  putText(out, jsonBool(value));
}

// The member text is written as it stands, so it must bring its own comma, quotes and colon.
void putJsonNumber(FILE* out, const char* member, uint64_t value) {
  putText(out, member);
  putNumber(out, value);
}

// A duration member, or null where it has no meaning.
void putJsonDuration(FILE* out, const char* member, bool known,
                     int64_t nanoseconds) {
  putText(out, member);
  if (known)
    putMilliseconds(out, nanoseconds);
  else
    putText(out, "null");
}

const DurationSummaryNames kTurnaroundNames = {
    "turnaround", "\"turnaround_ms\"", "turnaround: no reply in time"};
const DurationSummaryNames kForwardNames = {
    "forward", "\"forward_ms\"",
    "one-way: not shown, as a clock is not synchronised"};
// Forward and backward times are recorded in pairs, so the forward names alone carry the notice
// that there are none; the text summary skips backward in that case.
const DurationSummaryNames kBackwardNames = {"backward", "\"backward_ms\"", ""};

void printReplyJson(ProbeReport& report, const StampVerdict& verdict,
                    size_t length, const ReplySource& source) {
  FILE* out = report.out;
  putReplyRecordStart(report);
  // Delays need a reply without any problem, while the reflector's fields only need to have been
  // read. A reply of the wrong length thus has a null rtt_ms but a real reflector_seq. A late or
  // duplicate reply without a problem still shows its delays here, although tallyStampReply keeps
  // them out of the statistics.
  const bool figures = verdict.known && verdict.problem == StampProblem::none;
  const bool fields = verdict.known &&
                      verdict.problem != StampProblem::echoed &&
                      verdict.problem != StampProblem::tooShort;
  if (verdict.known)
    putNumber(out, verdict.sequence);
  else
    putText(out, "null");
  putJsonDuration(out, ",\"rtt_ms\":", figures, verdict.roundTripNs);
  putJsonDuration(out, ",\"turnaround_ms\":", figures, verdict.turnaroundNs);
  // Null, not 0, when either clock is unsynchronised: a 0 would read as a measured delay.
  putJsonDuration(out, ",\"forward_ms\":", figures && verdict.oneWay,
                  verdict.forwardNs);
  putJsonDuration(out, ",\"backward_ms\":", figures && verdict.oneWay,
                  verdict.backwardNs);
  putText(out, ",\"reflector_seq\":");
  if (fields)
    putNumber(out, verdict.fields.sequence);
  else
    putText(out, "null");
  putText(out, ",\"ttl\":");
  // A reply can have the other fields and still lack the TTL, hence the second condition.
  if (fields && verdict.hasTtl)
    putNumber(out, verdict.fields.senderTtl);
  else
    putText(out, "null");
  // False also stands for fields that could not be read; a null reflector_seq tells the two cases
  // apart.
  putBool(out, ",\"reflector_synchronized\":",
          fields && verdict.reflectorSynchronized);
  putBool(out, ",\"reflector_ptp\":", fields && verdict.reflectorPtp);
  putJsonNumber(out, ",\"bytes\":", length);
  putText(out, ",\"from\":\"");
  putText(out, source.address);
  // The member text starts with the quote that closes the address string.
  putJsonNumber(out, "\",\"from_port\":", source.port);
  putBool(out, ",\"stray\":", !verdict.known);
  putBool(out, ",\"other_address\":", verdict.otherAddress);
  putBool(out, ",\"duplicate\":", verdict.duplicate);
  putBool(out, ",\"reordered\":", verdict.reordered);
  putBool(out, ",\"late\":", verdict.late);
  // A stray keeps the problem none, as identify gives up on it before judging, so it shows as
  // stray and not as malformed.
  putBool(out, ",\"malformed\":", verdict.problem != StampProblem::none);
  putText(out, ",\"problem\":");
  if (verdict.problem == StampProblem::none)
    putText(out, "null");
  else
    putJsonString(out, stampProblemText(verdict.problem));
  putText(out, "}");
}

void printSummaryJson(FILE* out, const StampTally& tally,
                      const OutcomeCounts& counts, bool interrupted) {
  const ProbeTally& probe = tally.probe;
  // A datagram has one outcome, but the last three members count replies on top of that: an intact
  // datagram may also be in reordered and have duplicates. The members therefore need not add up
  // to the packets sent.
  const JsonMember members[] = {{",\"intact\":", counts.intact},
                                {",\"lost\":", counts.lost},
                                {",\"late\":", counts.late},
                                {",\"malformed\":", counts.corrupted},
                                {",\"other_address\":", counts.otherAddress},
                                {",\"refused\":", counts.refused},
                                {",\"duplicated\":", probe.duplicated},
                                {",\"reordered\":", probe.reordered},
                                {",\"strays\":", probe.strays}};
  putJsonMembers(out, members);
  putText(out, ",\"lost_seq\":");
  putSequencesJson(out, probe, DatagramOutcome::lost);
  const DirectionalLoss loss = directionalLoss(tally);
  putBool(out, ",\"stateful\":", loss.known);
  putText(out, ",\"forward_loss\":");
  // Without a stateful reflector the direction of a loss cannot be known, and 0 would claim that
  // nothing was lost.
  if (loss.known)
    putNumber(out, loss.forward);
  else
    putText(out, "null");
  putText(out, ",\"backward_loss\":");
  if (loss.known)
    putNumber(out, loss.backward);
  else
    putText(out, "null");
  putBool(out, ",\"interrupted\":", interrupted);
  putRoundTripSummary(out, true, probe);
  putDurationSummary(out, true, kTurnaroundNames,
                     summarizeRoundTrips(tally.turnarounds, probe.sent));
  putDurationSummary(out, true, kForwardNames,
                     summarizeRoundTrips(tally.forward, probe.sent));
  putDurationSummary(out, true, kBackwardNames,
                     summarizeRoundTrips(tally.backward, probe.sent));
  // The first brace ends the summary, the second the document that the header began.
  putText(out, "}}\n");
}

}  // namespace

void printStampHeader(ProbeReport& report, const char* address,
                      const SenderClock& clock) {
  FILE* out = report.out;
  const ProbeConfig& config = *report.config;
  putTarget(report, "STAMP ", address);
  if (config.json) {
    putBool(out, ",\"stamp\":", true);
    putBool(out, ",\"ptp\":", config.ptp);
    putBool(out, ",\"synchronized\":", clock.synchronized);
    putText(out, ",\"replies\":[");
    // Returns with the array open, so that replies can be written as they arrive.
    return;
  }
  putText(out, config.count == 1 ? " packet of " : " packets of ");
  putNumber(out, config.size);
  putText(out, config.ptp ? " bytes, PTP times" : " bytes, NTP times");
  putText(out, clock.synchronized ? "\n" : ", this clock not synchronised\n");
}

void printStampReply(ProbeReport& report, const StampVerdict& verdict,
                     size_t length, const ReplySource& source) {
  // JSON is tested before quiet, so quiet silences the text lines only and the document keeps its
  // replies.
  if (report.config->json) {
    printReplyJson(report, verdict, length, source);
    return;
  }
  if (report.config->quiet) return;
  FILE* out = report.out;
  putReplyStart(out, verdict.known, verdict.sequence, length,
                " bytes from no packet sent");
  // The TTL below needs no check of hasTtl: judgeFields reports noTtl first, so the problem none
  // implies that it was there.
  if (verdict.known && verdict.problem == StampProblem::none) {
    putText(out, " rtt=");
    putMilliseconds(out, verdict.roundTripNs);
    putText(out, " ms turnaround=");
    putMilliseconds(out, verdict.turnaroundNs);
    if (verdict.oneWay) {
      putText(out, " ms forward=");
      putMilliseconds(out, verdict.forwardNs);
      putText(out, " ms backward=");
      putMilliseconds(out, verdict.backwardNs);
      putText(out, " ms");
    } else {
      // Round trip and turnaround are still shown, as each is a difference of times from one clock
      // and needs no agreement between the two.
      putText(out, " ms one-way=unsynchronised");
    }
    putText(out, " refl_seq=");
    putNumber(out, verdict.fields.sequence);
    putText(out, " ttl=");
    putNumber(out, verdict.fields.senderTtl);
  }
  // DUPLICATE never comes with REORDERED or LATE, because tallyStampReply returns before it judges
  // those; another address can be told with any of them.
  if (verdict.duplicate) putText(out, " DUPLICATE");
  if (verdict.reordered) putText(out, " REORDERED");
  if (verdict.late) putText(out, " LATE");
  if (verdict.otherAddress) putOtherSource(out, source);
  if (verdict.problem != StampProblem::none) {
    putText(out, " MALFORMED: ");
    putText(out, stampProblemText(verdict.problem));
  }
  putText(out, "\n");
}

void printStampSummary(ProbeReport& report, const StampTally& tally,
                       bool interrupted) {
  FILE* out = report.out;
  const ProbeTally& probe = tally.probe;
  const OutcomeCounts counts = countOutcomes(probe);
  putSummaryStart(report, probe, counts, interrupted);
  if (report.config->json) {
    printSummaryJson(out, tally, counts, interrupted);
    return;
  }
  // The rows print in array order and the newlines sit in the words, so moving a row also moves
  // the line breaks.
  const CountRow outcomes[] = {{counts.intact, " intact, "},
                               {counts.lost, " lost, "},
                               {counts.late, " late, "},
                               {counts.corrupted, " malformed, "},
                               {counts.refused, " refused, "},
                               {counts.otherAddress, " from another address\n"},
                               {probe.duplicated, " duplicated, "},
                               {probe.reordered, " reordered, "},
                               {probe.strays, " stray\n"}};
  putCountRow(out, outcomes);
  const DirectionalLoss loss = directionalLoss(tally);
  if (loss.known) {
    const CountRow directions[] = {{loss.forward, " lost forward, "},
                                   {loss.backward, " lost backward\n"}};
    putCountRow(out, directions);
  } else {
    putText(out,
            "loss by direction: unknown, as the reflector numbers as the "
            "sender does\n");
  }
  putRoundTripSummary(out, false, probe);
  putDurationSummary(out, false, kTurnaroundNames,
                     summarizeRoundTrips(tally.turnarounds, probe.sent));
  // Summarised ahead of printing because its count also decides whether the backward line appears.
  const RoundTripSummary forward =
      summarizeRoundTrips(tally.forward, probe.sent);
  putDurationSummary(out, false, kForwardNames, forward);
  if (forward.count != 0)
    putDurationSummary(out, false, kBackwardNames,
                       summarizeRoundTrips(tally.backward, probe.sent));
}
