// SPDX-License-Identifier: ISC
// What the probe prints, as lines or as one JSON document: the header, a
// line per reply and per datagram left unanswered, and the summary. Only
// stdio's fputs writes, so no floating-point formatter is linked in and no
// C library's character macro meets a byte of another signedness.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "probe_options.h"
#include "probe_tally.h"
#include "round_trip.h"

constexpr int kAddressTextSize = 64;  // an IPv6 text and more

struct ReplySource {
  char address[kAddressTextSize];
  unsigned port;
};

struct ProbeReport {
  FILE* out;
  const ProbeConfig* config;
  bool firstRecord = true;  // of the JSON document's replies
};

// The target's name as given and its address as text.
void printProbeHeader(ProbeReport& report, const char* address);

// Text only: a reply, or a datagram decided without one, that --quiet
// keeps to itself.
bool printsLines(const ProbeReport& report);

void printProbeReply(ProbeReport& report, const ReplyVerdict& verdict,
                     const uint8_t* reply, size_t length, int64_t roundTripNs,
                     const ReplySource& source);

// A datagram whose reply did not come in time; in text alone, as JSON
// lists them in its summary.
void printUnanswered(ProbeReport& report, uint32_t sequence);

// A datagram that the target's host refused with an ICMP port unreachable
// from source.
void printRefused(ProbeReport& report, uint32_t sequence,
                  const ReplySource& source);

struct SummaryFacts {
  const ProbeTally* tally;
  const ReplySource* otherSource;  // the first other source seen, or null
  bool interrupted;
};

void printProbeSummary(ProbeReport& report, const SummaryFacts& facts);

// The pieces that the session-sender's report shares.
void putText(FILE* out, const char* text);
void putNumber(FILE* out, uint64_t value);
void putMilliseconds(FILE* out, int64_t nanoseconds);
void putJsonString(FILE* out, const char* text);
const char* jsonBool(bool value);
// "N sent, M received, X.Y% loss" or its JSON members.
void putLossLine(FILE* out, bool json, uint32_t sent, uint32_t received);
// "round trip min/avg/max/mdev = ... ms, jitter ... ms", or as JSON the
// member "rtt_ms" (null without a round trip), after a comma.
void putRoundTripSummary(FILE* out, bool json, const RoundTripSummary& trips);

// The same figures of other durations: the text's label and the JSON
// member's name (with its quotes), and the line without any.
struct DurationSummaryNames {
  const char* label;
  const char* member;
  const char* none;
};
void putDurationSummary(FILE* out, bool json, const DurationSummaryNames& names,
                        const RoundTripSummary& trips);
// The round trips of every sequence number sent.
void putRoundTripSummary(FILE* out, bool json, const ProbeTally& tally);

// A count and the words that follow it; a row of them prints in reading
// order.
struct CountRow {
  uint32_t value;
  const char* after;
};
void putCountRow(FILE* out, const CountRow* row, size_t count);
template <size_t N>
void putCountRow(FILE* out, const CountRow (&row)[N]) {
  putCountRow(out, row, N);
}

struct JsonMember {
  const char* name;  // with its quotes, colon and leading comma
  uint32_t value;
};
void putJsonMembers(FILE* out, const JsonMember* members, size_t count);
template <size_t N>
void putJsonMembers(FILE* out, const JsonMember (&members)[N]) {
  putJsonMembers(out, members, N);
}

// "ADDRESS port N"
void putSource(FILE* out, const ReplySource& source);
// The sequence numbers of the datagrams with this outcome, as a JSON array.
void putSequencesJson(FILE* out, const ProbeTally& tally,
                      DatagramOutcome outcome);

// The header's start: as JSON the target's members up to the time-out; as
// text "KIND host (address) port P: COUNT", the rest left to the caller.
void putTarget(ProbeReport& report, const char* kind, const char* address);

// A JSON reply record up to its sequence number's value.
void putReplyRecordStart(ProbeReport& report);
// A reply line's start: "seq=N bytes=L", or for a stray "reply of L" and
// the words unsent.
void putReplyStart(FILE* out, bool known, uint32_t sequence, size_t length,
                   const char* unsent);
// " FROM ANOTHER ADDRESS ADDRESS port N"
void putOtherSource(FILE* out, const ReplySource& source);

// The summary's start: the title line and the loss line, or as JSON the
// summary's opening and its loss members.
void putSummaryStart(ProbeReport& report, const ProbeTally& tally,
                     const OutcomeCounts& counts, bool interrupted);
