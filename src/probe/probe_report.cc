// SPDX-License-Identifier: ISC
// The probe's lines and JSON document. Each row of counts is a table of
// values with the words that follow them, in the order they are read.
#include "probe_report.h"

#include <string.h>

#include "../decimal_text.h"
#include "probe_text.h"

namespace {

// The longest value, -2147483648, takes 11 characters, and the terminator written here fills the
// twelfth. writeSigned returns the position after its last character.
void putSigned(FILE* out, int32_t value) {
  char text[12];
  *writeSigned(text, value) = '\0';
  putText(out, text);
}

// The stamp mode comes first: with --plus and --no-hold together the header mentions plus mode
// alone.
const char* modeText(const ProbeConfig& config) {
  switch (config.stamps) {
    case StampMode::seconds:
      return ", plus mode";
    case StampMode::microseconds:
      return ", plus mode in microseconds";
    case StampMode::none:
      break;
  }
  return config.noHold ? ", answered at once" : "";
}

// readStampFields is given no length, so the caller must have made sure of 16 bytes, as
// printProbeReply does through showStamps. The same holds for printStampsJson.
void printStampsText(FILE* out, const ProbeConfig& config, const uint8_t* reply,
                     size_t length) {
  const StampFields fields = readStampFields(reply);
  putText(out, " resp_seq=");
  putNumber(out, fields.responderSequence);
  putText(out, " recv=");
  putNumber(out, fields.receiveTime);
  putText(out, " reply=");
  putNumber(out, fields.replyTime);
  // The seconds form stops here, since the failure count belongs to the microseconds form only.
  if (config.stamps == StampMode::seconds) {
    putText(out, " hold=");
    putSigned(out, processingTime(fields));
    putText(out, " s");
    return;
  }
  putText(out, " proc=");
  putSigned(out, processingTime(fields));
  putText(out, " us");
  // The count occupies bytes 16 to 19, so a reply of 16 to 19 bytes shows its stamps without it.
  if (length >= 20) {
    putText(out, " failures=");
    putNumber(out, loadBigEndian32(reply + 16));
  }
}

// The unit is part of the member names, receive_time against receive_time_us, so the two modes
// cannot be mixed up by a program reading them. On a short reply reply_failures is left out, not
// written as null.
void printStampsJson(FILE* out, const ProbeConfig& config, const uint8_t* reply,
                     size_t length) {
  const StampFields fields = readStampFields(reply);
  const bool seconds = config.stamps == StampMode::seconds;
  putText(out, ",\"responder_seq\":");
  putNumber(out, fields.responderSequence);
  putText(out, seconds ? ",\"receive_time\":" : ",\"receive_time_us\":");
  putNumber(out, fields.receiveTime);
  putText(out, seconds ? ",\"reply_time\":" : ",\"reply_time_us\":");
  putNumber(out, fields.replyTime);
  putText(out, seconds ? ",\"hold_s\":" : ",\"processing_us\":");
  putSigned(out, processingTime(fields));
  if (!seconds && length >= 20) {
    putText(out, ",\"reply_failures\":");
    putNumber(out, loadBigEndian32(reply + 16));
  }
}

// The flags of a reply, in the order the text shows them.
struct ReplyFlag {
  bool ReplyVerdict::*field;
  const char* text;
  const char* json;
};

// One table serves both forms: the text prints only the flags that are set, JSON prints every row
// as true or false. otherAddress stays outside because the text form adds the sender's address to
// it.
const ReplyFlag kReplyFlags[] = {
    {&ReplyVerdict::duplicate, " DUPLICATE", ",\"duplicate\":"},
    {&ReplyVerdict::reordered, " REORDERED", ",\"reordered\":"},
    {&ReplyVerdict::corrupted, " CORRUPTED", ",\"corrupted\":"},
    {&ReplyVerdict::unstamped, " UNSTAMPED", ",\"unstamped\":"},
    {&ReplyVerdict::late, " LATE", ",\"late\":"},
    {&ReplyVerdict::early, " EARLY", ",\"early\":"},
};

// Writes one element of the replies array. putReplyRecordStart ends right after the seq member's
// colon, so the first thing written next must be its value.
void printReplyJson(ProbeReport& report, const ReplyVerdict& verdict,
                    const uint8_t* reply, size_t length, int64_t roundTripNs,
                    const ReplySource& source, bool showStamps) {
  FILE* out = report.out;
  putReplyRecordStart(report);
  // A stray carries no sequence sent, so it has no round trip either.
  if (verdict.known) {
    putNumber(out, verdict.sequence);
    putText(out, ",\"rtt_ms\":");
    putMilliseconds(out, roundTripNs);
  } else {
    // The first null completes seq, the second is the round trip, so a stray's record has the same
    // members as a known reply's, stamps aside.
    putText(out, "null,\"rtt_ms\":null");
  }
  putText(out, ",\"bytes\":");
  putNumber(out, length);
  putText(out, ",\"from\":\"");
  putText(out, source.address);
  putText(out, "\",\"from_port\":");
  putNumber(out, source.port);
  putText(out, ",\"stray\":");
  putText(out, jsonBool(!verdict.known));
  putText(out, ",\"other_address\":");
  putText(out, jsonBool(verdict.otherAddress));
  for (const ReplyFlag& flag : kReplyFlags) {
    putText(out, flag.json);
    putText(out, jsonBool(verdict.*flag.field));
  }
  if (showStamps) printStampsJson(out, *report.config, reply, length);
  putText(out, "}");
}

// Continues the summary object after the members of putLossLine, which is why the first name here
// begins with a comma.
void printSummaryJson(FILE* out, const ProbeTally& tally,
                      const OutcomeCounts& counts, bool interrupted) {
  // The rows down to refused come from countOutcomes, the last three from counters the tally keeps
  // itself.
  const JsonMember members[] = {{",\"intact\":", counts.intact},
                                {",\"lost\":", counts.lost},
                                {",\"late\":", counts.late},
                                {",\"early\":", counts.early},
                                {",\"corrupted\":", counts.corrupted},
                                {",\"unstamped\":", counts.unstamped},
                                {",\"other_address\":", counts.otherAddress},
                                {",\"refused\":", counts.refused},
                                {",\"duplicated\":", tally.duplicated},
                                {",\"reordered\":", tally.reordered},
                                {",\"strays\":", tally.strays}};
  putJsonMembers(out, members);
  putText(out, ",\"lost_seq\":");
  putSequencesJson(out, tally, DatagramOutcome::lost);
  putText(out, ",\"refused_seq\":");
  putSequencesJson(out, tally, DatagramOutcome::refused);
  putText(out, ",\"interrupted\":");
  putText(out, jsonBool(interrupted));
  putRoundTripSummary(out, true, tally);
  // The first brace closes the summary, the second the document that putTarget opened; nothing may
  // be written after this.
  putText(out, "}}\n");
}

}  // namespace

void putText(FILE* out, const char* text) {
  fputs(text, out);
}

void putNumber(FILE* out, uint64_t value) {
  // Split so the 32-bit writer serves any count or length printed here.
  char text[24];
  char* at = text;
  // 5000000000 is split into 5 and 0, and the second part is padded to nine digits; without the
  // padding it would print as 50. The upper part must fit 32 bits, which covers values up to about
  // 4.29e18. At most 19 digits and a terminator go into the buffer.
  if (value > 0xffffffffu) {
    at = writeUnsigned(at, static_cast<uint32_t>(value / 1000000000u), 1);
    at = writeUnsigned(at, static_cast<uint32_t>(value % 1000000000u), 9);
  } else {
    at = writeUnsigned(at, static_cast<uint32_t>(value), 1);
  }
  *at = '\0';
  putText(out, text);
}

// A one-way delay between clocks apart may be negative: its magnitude with
// a sign, rounded as the positive one.
void putMilliseconds(FILE* out, int64_t nanoseconds) {
  char text[kMillisecondsTextSize];
  if (nanoseconds < 0) putText(out, "-");
  writeMilliseconds(text, nanoseconds < 0 ? -nanoseconds : nanoseconds);
  putText(out, text);
}

// Escaped into a buffer that goes out whole: quotes, backslashes and
// control bytes.
void putJsonString(FILE* out, const char* text) {
  // Works for a text of whatever length with a fixed buffer, by sending the buffer out each time
  // it is nearly full. Both surrounding quotes are written here, so callers add none.
  static const char kHex[] = "0123456789abcdef";
  char chunk[64];
  size_t used = 0;
  chunk[used++] = '"';
  // Read as unsigned so that bytes from 0x80 up do not turn negative where char is signed and pass
  // for control bytes. They go out unchanged, which keeps UTF-8 text intact.
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
       *at != 0; ++at) {
    // One turn adds at most 6 bytes, and the end adds a quote and a terminator. Starting from 56,
    // the highest value that skips the flush, that makes 56 + 6 + 2 = 64, exactly the buffer. A
    // longer escape would need a larger reserve.
    if (used > sizeof chunk - 8) {
      chunk[used] = '\0';
      putText(out, chunk);
      used = 0;
    }
    if (*at == '"' || *at == '\\') {
      chunk[used++] = '\\';
      chunk[used++] = static_cast<char>(*at);
    } else if (*at < 0x20) {
      memcpy(chunk + used, "\\u00", 4);
      used += 4;
      chunk[used++] = kHex[*at >> 4];
      chunk[used++] = kHex[*at & 0xf];
    } else {
      chunk[used++] = static_cast<char>(*at);
    }
  }
  chunk[used++] = '"';
  chunk[used] = '\0';
  putText(out, chunk);
}

const char* jsonBool(bool value) {
  return value ? "true" : "false";
}

// received must not exceed sent, because the difference is unsigned and would wrap to a huge loss.
// The JSON form leaves the line and the object open for the members that follow.
void putLossLine(FILE* out, bool json, uint32_t sent, uint32_t received) {
  const uint32_t permille = lossPermille(sent - received, sent);
  char percent[16];
  // The tenth is made with whole numbers: 125 permille gives 125 / 10 = 12 before the point and
  // 125 % 10 = 5 after it.
  char* at = writeUnsigned(percent, permille / 10, 1);
  *at++ = '.';
  at = writeUnsigned(at, permille % 10, 1);
  *at = '\0';
  if (json) {
    // The first name has no comma because putSummaryStart has only just opened the object.
    const JsonMember members[] = {{"\"sent\":", sent},
                                  {",\"received\":", received}};
    putJsonMembers(out, members);
    putText(out, ",\"loss_percent\":");
    putText(out, percent);
    return;
  }
  const CountRow row[] = {{sent, " sent, "}, {received, " received, "}};
  putCountRow(out, row);
  putText(out, percent);
  putText(out, "% loss\n");
}

void putRoundTripSummary(FILE* out, bool json, const RoundTripSummary& trips) {
  // Without a reply in time there is no round trip to summarise, and a 0
  // would read as an instant answer.
  putDurationSummary(
      out, json, {"round trip", "\"rtt_ms\"", "round trip: no reply in time"},
      trips);
}

// The JSON form starts with a comma, so it must follow another member, and names.member has to
// bring its own quotes. The text form is a complete line with its newline.
void putDurationSummary(FILE* out, bool json, const DurationSummaryNames& names,
                        const RoundTripSummary& trips) {
  putText(out, json ? "," : "");
  putText(out, json ? names.member : "");
  putText(out, json ? ":" : "");
  // The member is still written in JSON, as null, so a program finds the name whether or not there
  // was a reply.
  if (trips.count == 0) {
    putText(out, json ? "null" : names.none);
    putText(out, json ? "" : "\n");
    return;
  }
  if (!json) {
    putText(out, names.label);
    putText(out, " min/avg/max/mdev = ");
  }
  // Each row holds what goes before its figure in either form, and the order of the rows is the
  // order of the output. The jitter row's text also supplies the unit of the four figures before
  // it.
  const struct {
    const char* text;
    const char* json;
    int64_t value;
  } figures[] = {{"", "{\"min\":", trips.minimum},
                 {"/", ",\"avg\":", trips.average},
                 {"/", ",\"max\":", trips.maximum},
                 {"/", ",\"mdev\":", trips.deviation},
                 {" ms, jitter ", ",\"jitter\":", trips.jitter}};
  for (const auto& figure : figures) {
    putText(out, json ? figure.json : figure.text);
    putMilliseconds(out, figure.value);
  }
  putText(out, json ? "}" : " ms\n");
}

void putCountRow(FILE* out, const CountRow* row, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    putNumber(out, row[i].value);
    putText(out, row[i].after);
  }
}

void putJsonMembers(FILE* out, const JsonMember* members, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    putText(out, members[i].name);
    putNumber(out, members[i].value);
  }
}

void putSource(FILE* out, const ReplySource& source) {
  putText(out, source.address);
  putText(out, " port ");
  putNumber(out, source.port);
}

// A sequence number is the index into tally.outcome, and only the first sent entries are looked
// at. With three sent and the second lost, the lost list is [1]; with no match it is [].
void putSequencesJson(FILE* out, const ProbeTally& tally,
                      DatagramOutcome outcome) {
  putText(out, "[");
  bool first = true;
  for (uint32_t i = 0; i < tally.sent; ++i) {
    if (tally.outcome[i] != outcome) continue;
    putText(out, first ? "" : ",");
    putNumber(out, i);
    first = false;
  }
  putText(out, "]");
}

void putRoundTripSummary(FILE* out, bool json, const ProbeTally& tally) {
  putRoundTripSummary(out, json,
                      summarizeRoundTrips(tally.roundTrips, tally.sent));
}

// Both forms stop midway for the caller to continue: JSON leaves the object open after timeout_ms,
// and the text ends on the bare count, to which printProbeHeader adds the noun. config.host must
// not be null, which readProbeOptions ensures before it returns run.
void putTarget(ProbeReport& report, const char* kind, const char* address) {
  FILE* out = report.out;
  const ProbeConfig& config = *report.config;
  if (config.json) {
    putText(out, "{\"host\":");
    putJsonString(out, config.host);
    putText(out, ",\"address\":\"");
    putText(out, address);
    putText(out, "\"");
    const JsonMember members[] = {{",\"port\":", config.port},
                                  {",\"count\":", config.count},
                                  {",\"size\":", config.size},
                                  {",\"interval_ms\":", config.intervalMs},
                                  {",\"timeout_ms\":", config.timeoutMs}};
    putJsonMembers(out, members);
    return;
  }
  putText(out, kind);
  putText(out, config.host);
  // When HOST was typed as the very address in use, the parenthesis would only repeat it.
  if (strcmp(config.host, address) != 0) {
    putText(out, " (");
    putText(out, address);
    putText(out, ")");
  }
  putText(out, " port ");
  putNumber(out, config.port);
  putText(out, ": ");
  putNumber(out, config.count);
}

// Puts the comma before a record and not after it, since it is not known which reply will be the
// last. Call it once per record, because it clears firstRecord.
void putReplyRecordStart(ProbeReport& report) {
  putText(report.out, report.firstRecord ? "{\"seq\":" : ",{\"seq\":");
  report.firstRecord = false;
}

// For a reply that matches no datagram, sequence is ignored and unsent supplies the words after
// the length.
void putReplyStart(FILE* out, bool known, uint32_t sequence, size_t length,
                   const char* unsent) {
  if (!known) {
    putText(out, "reply of ");
    putNumber(out, length);
    putText(out, unsent);
    return;
  }
  putText(out, "seq=");
  putNumber(out, sequence);
  putText(out, " bytes=");
  putNumber(out, length);
}

void putOtherSource(FILE* out, const ReplySource& source) {
  putText(out, " FROM ANOTHER ADDRESS ");
  putSource(out, source);
}

// In JSON this closes the replies array that printProbeHeader opened, so the header must have been
// printed first, even when no reply came.
void putSummaryStart(ProbeReport& report, const ProbeTally& tally,
                     const OutcomeCounts& counts, bool interrupted) {
  FILE* out = report.out;
  const bool json = report.config->json;
  if (json) {
    putText(out, "],\"summary\":{");
  } else {
    putText(out, "--- ");
    putText(out, report.config->host);
    putText(out, " port ");
    putNumber(out, report.config->port);
    putText(out, interrupted ? " (interrupted) ---\n" : " ---\n");
  }
  putLossLine(out, json, tally.sent, receivedCount(counts, tally.sent));
}

// Guards the lines for single datagrams that have no JSON record of their own.
bool printsLines(const ProbeReport& report) {
  return !report.config->json && !report.config->quiet;
}

void printProbeHeader(ProbeReport& report, const char* address) {
  FILE* out = report.out;
  const ProbeConfig& config = *report.config;
  putTarget(report, "PROBE ", address);
  if (config.json) {
    const JsonMember members[] = {{",\"hold_ms\":", holdMs(config)}};
    putJsonMembers(out, members);
    putText(out, ",\"plus\":");
    // plus is true in both stamp modes and plus_us only in the second, so the pair tells all three
    // modes apart.
    putText(out, jsonBool(config.stamps != StampMode::none));
    putText(out, ",\"plus_us\":");
    putText(out, jsonBool(config.stamps == StampMode::microseconds));
    putText(out, ",\"queued\":");
    putText(out, jsonBool(repliesQueue(config)));
    // The array stays open while replies arrive; putSummaryStart closes it.
    putText(out, ",\"replies\":[");
    return;
  }
  putText(out, config.count == 1 ? " datagram of " : " datagrams of ");
  putNumber(out, config.size);
  putText(out, " bytes");
  putText(out, modeText(config));
  putText(out, "\n");
  // A single datagram has none ahead of it to wait for, so the note is left out. The queued member
  // above does not look at the count.
  if (repliesQueue(config) && config.count > 1) {
    // The operator sees why the round trips grow, and that they are not
    // counted as late for it.
    putText(out,
            "note: sent faster than the responder's one-second hold, so the "
            "replies queue there; each one's time-out counts from when its "
            "hold can begin\n");
  }
}

void printProbeReply(ProbeReport& report, const ReplyVerdict& verdict,
                     const uint8_t* reply, size_t length, int64_t roundTripNs,
                     const ReplySource& source) {
  const ProbeConfig& config = *report.config;
  // Stamps are read only from a reply that matches a datagram sent and holds the 16 bytes of the
  // common fields. A shorter one is still printed, without them.
  const bool showStamps =
      config.stamps != StampMode::none && verdict.known && length >= 16;
  if (config.json) {
    printReplyJson(report, verdict, reply, length, roundTripNs, source,
                   showStamps);
    return;
  }
  // Tested after the JSON branch, so --quiet silences the text lines but does not remove records
  // from a JSON document.
  if (config.quiet) return;
  FILE* out = report.out;
  putReplyStart(out, verdict.known, verdict.sequence, length,
                " bytes from no datagram sent");
  if (verdict.known) {
    putText(out, " rtt=");
    putMilliseconds(out, roundTripNs);
    putText(out, " ms");
    if (showStamps) printStampsText(out, config, reply, length);
  }
  for (const ReplyFlag& flag : kReplyFlags)
    if (verdict.*flag.field) putText(out, flag.text);
  if (verdict.otherAddress) putOtherSource(out, source);
  putText(out, "\n");
}

// JSON gets no record here; lost datagrams appear there by number in the summary's lost_seq.
void printUnanswered(ProbeReport& report, uint32_t sequence) {
  if (!printsLines(report)) return;
  putText(report.out, "seq=");
  putNumber(report.out, sequence);
  putText(report.out, " no reply in time\n");
}

// As with an unanswered datagram, JSON names these only in the summary, under refused_seq. The
// source's port is not shown.
void printRefused(ProbeReport& report, uint32_t sequence,
                  const ReplySource& source) {
  if (!printsLines(report)) return;
  putText(report.out, "seq=");
  putNumber(report.out, sequence);
  putText(report.out, " REFUSED: port unreachable, from ");
  putText(report.out, source.address);
  putText(report.out, "\n");
}

// The outcomes are counted once and handed to both the opening line and the rest, so the loss
// figure and the rows below it rest on the same numbers.
void printProbeSummary(ProbeReport& report, const SummaryFacts& facts) {
  FILE* out = report.out;
  const ProbeTally& tally = *facts.tally;
  const OutcomeCounts counts = countOutcomes(tally);
  putSummaryStart(report, tally, counts, facts.interrupted);
  if (report.config->json) {
    printSummaryJson(out, tally, counts, facts.interrupted);
    return;
  }
  const CountRow outcomes[] = {{counts.intact, " intact, "},
                               {counts.lost, " lost, "},
                               {counts.late, " late, "},
                               {counts.early, " early, "},
                               {counts.corrupted, " corrupted, "},
                               {counts.unstamped, " unstamped, "},
                               {counts.refused, " refused, "},
                               {counts.otherAddress, " from another address"}};
  putCountRow(out, outcomes);
  // The example source is optional, so a null leaves the bare count. It is printed before the
  // newline, which is why the last row above ends without one.
  if (counts.otherAddress != 0 && facts.otherSource != nullptr) {
    putText(out, " (");
    putSource(out, *facts.otherSource);
    putText(out, ")");
  }
  const CountRow others[] = {{tally.duplicated, " duplicated, "},
                             {tally.reordered, " reordered, "},
                             {tally.strays, " stray\n"}};
  putText(out, "\n");
  putCountRow(out, others);
  putRoundTripSummary(out, false, tally);
}
