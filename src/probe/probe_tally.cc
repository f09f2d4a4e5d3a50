// Building probe datagrams and judging replies, apart from the socket so the
// judging can be tested with made-up replies.
#include "probe_tally.h"

#include <cstdlib>

namespace {

constexpr std::size_t kFirstPlusByte = 4;
constexpr std::size_t kPastPlusBytes = 16;

std::uint8_t patternByte(std::uint32_t sequence, std::size_t offset) {
  return static_cast<std::uint8_t>((sequence * 31u + offset * 7u + 0x5au) &
                                   0xffu);
}

bool isResponderField(bool plus, std::size_t offset) {
  return plus && offset >= kFirstPlusByte && offset < kPastPlusBytes;
}

int compareDoubles(const void* a, const void* b) {
  const double x = *static_cast<const double*>(a);
  const double y = *static_cast<const double*>(b);
  return (x > y) - (x < y);
}

}  // namespace

std::uint32_t loadBigEndian32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 |
         static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}

void fillProbeDatagram(std::uint8_t* out, std::uint32_t size,
                       std::uint32_t sequence) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<std::uint8_t>(sequence >> (24 - 8 * i));
  for (std::size_t i = 4; i < size; ++i) out[i] = patternByte(sequence, i);
}

PlusFields readPlusFields(const std::uint8_t* reply) {
  return {loadBigEndian32(reply + 4), loadBigEndian32(reply + 8),
          loadBigEndian32(reply + 12)};
}

ReplyVerdict tallyReply(ProbeTally& tally, const ProbeConfig& config,
                        const std::uint8_t* reply, std::size_t length,
                        bool inTime, double roundTripMs) {
  ReplyVerdict verdict;
  if (length < kMinPlainSize) {
    verdict.corrupted = true;
    ++tally.corrupted;
    return verdict;
  }
  verdict.sequence = loadBigEndian32(reply);
  verdict.known = verdict.sequence < tally.sent;
  if (!verdict.known) {
    verdict.corrupted = true;
    ++tally.corrupted;
    return verdict;
  }
  bool intact = length == config.size;
  for (std::size_t i = 4; intact && i < length; ++i)
    intact = isResponderField(config.plus, i) ||
             reply[i] == patternByte(verdict.sequence, i);
  verdict.corrupted = !intact;
  if (tally.seen[verdict.sequence]) {
    verdict.duplicate = true;
    ++tally.duplicated;
    return verdict;
  }
  tally.seen[verdict.sequence] = true;
  if (tally.anySeen && verdict.sequence < tally.highestSeen) {
    verdict.reordered = true;
    ++tally.reordered;
  } else {
    tally.highestSeen = verdict.sequence;
  }
  tally.anySeen = true;
  if (!intact) ++tally.corrupted;
  if (!inTime) {
    verdict.late = true;
    ++tally.late;
    return verdict;
  }
  ++tally.received;
  if (intact) ++tally.intact;
  tally.roundTripMs[tally.roundTrips++] = roundTripMs;
  return verdict;
}

RoundTripSummary summarizeRoundTrips(ProbeTally& tally) {
  if (tally.roundTrips == 0) return {0, 0, 0};
  std::qsort(tally.roundTripMs, tally.roundTrips, sizeof(double),
             compareDoubles);
  const std::uint32_t n = tally.roundTrips;
  const double median =
      n % 2 == 1
          ? tally.roundTripMs[n / 2]
          : (tally.roundTripMs[n / 2 - 1] + tally.roundTripMs[n / 2]) / 2;
  return {tally.roundTripMs[0], median, tally.roundTripMs[n - 1]};
}
