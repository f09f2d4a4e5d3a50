// SPDX-License-Identifier: ISC
// Test packets byte by byte at fixed offsets, so the wire carries the same
// bytes on either host order and no word is read or stored unaligned.
#include "stamp_packet.h"

#include <string.h>

#include "decimal_text.h"
#include "echo_plus.h"

namespace {

// Converts between packet octets, clock moments and error words, and builds a reply inside the
// buffer its request came in. Clock errors are first brought to units of 2^-32 s, always rounded
// up, and then packed as a scale and a multiplier. Unix moments become NTP or PTP timestamps, and
// reading one back needs a reference time because the wire holds just 32 bits of seconds. The
// reflecting path reads the sender's fields out, overwrites the base and leaves the transmit time
// zero, so writeTransmitTimestamp must come after reflectInPlace.
constexpr uint16_t kSynchronizedBit = 0x8000u;
constexpr uint16_t kPtpBit = 0x4000u;
constexpr unsigned kScaleShift = 8;
constexpr uint16_t kScaleMask = 0x3fu;
constexpr uint8_t kLargestScale = 63;
constexpr uint8_t kLargestMultiplier = 255;
constexpr uint64_t kNanosecondsPerSecond = 1000000000u;

// The seconds of the era nearest to nearSeconds whose low 32 bits are
// wireSeconds: the signed 32-bit distance from the reference, added to it.
int64_t nearestSeconds(uint32_t wireSeconds, int64_t nearSeconds) {
  // Going through uint64_t keeps the low 32 bits of a negative reference too.
  const auto nearLow =
      static_cast<uint32_t>(static_cast<uint64_t>(nearSeconds));
  // The unsigned difference wraps, and its sign then picks the direction. With nearSeconds 2^32 +
  // 5 and wireSeconds 0xfffffffe it is -7, giving 2^32 - 2, just before the rollover, rather than
  // a moment an era later.
  const auto distance = static_cast<int32_t>(wireSeconds - nearLow);
  return nearSeconds + distance;
}

uint32_t lowSeconds(int64_t seconds) {
  return static_cast<uint32_t>(static_cast<uint64_t>(seconds));
}

// Nanoseconds below a second as units of 2^-32 s, ns x 2^32 / 10^9, with
// no division at all: it is on every reflected packet's way before its
// send time is read, and a 32-bit target divides 64-bit values slowly or
// through the C library's helpers, some 2 KiB. 2^64 / 10^9 rounded down
// gives an estimate at most one unit low (by under 0.17 of a unit), which
// one product with 10^9 settles.
uint64_t fractionUnits(uint32_t nanoseconds, bool roundUp) {
  // Below 2^62, as nanoseconds is under 10^9. From 1,000,000,001 on, the product in the next line
  // would overflow 64 bits.
  const uint64_t scaled = static_cast<uint64_t>(nanoseconds) << 32;
  uint64_t units = (nanoseconds * uint64_t{18446744073u}) >> 32;
  if ((units + 1) * kNanosecondsPerSecond <= scaled) ++units;
  // For 1 ns the estimate is 4 units. Rounded down it stays 4; rounded up it is 5, since 4 x 10^9
  // falls short of 2^32. Even 999,999,999 ns rounds up to 4294967292, so no carry into the seconds
  // arises.
  if (roundUp && units * kNanosecondsPerSecond != scaled) ++units;
  return units;
}

// An error in units of 2^-32 s, rounded up, saturating at 2^64 - 1.
uint64_t errorInFractionUnits(uint64_t errorNanoseconds) {
  // floorDivide takes a signed value. Nothing is lost by stopping here, since INT64_MAX ns is
  // already more than 2^32 seconds, which saturates below.
  if (errorNanoseconds > static_cast<uint64_t>(INT64_MAX)) return UINT64_MAX;
  // Whole seconds by three divisions by 1000, each in 32-bit steps.
  uint64_t seconds = errorNanoseconds;
  uint32_t rest = 0;
  uint32_t scale = 1;
  for (int step = 0; step < 3; ++step) {
    uint32_t remainder;
    seconds = static_cast<uint64_t>(
        floorDivide(static_cast<int64_t>(seconds), 1000, remainder));
    // The remainders are the decimal groups below a second, lowest first: 1,234,567,890 ns leaves
    // 890, 567 and 234, so rest becomes 234,567,890 and seconds 1.
    rest += remainder * scale;
    scale *= 1000;
  }
  if (seconds >> 32 != 0) return UINT64_MAX;
  // At most 2^64 - 4, so UINT64_MAX stays free to mean saturation alone, as estimateOfUnits reads
  // it.
  return (seconds << 32) + fractionUnits(rest, true);
}

uint16_t loadWord16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

uint32_t loadWord32(const uint8_t* at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | at[i];
  return value;
}

uint64_t loadWord64(const uint8_t* at) {
  return static_cast<uint64_t>(loadWord32(at)) << 32 | loadWord32(at + 4);
}

void storeWord16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value & 0xffu);
}

void storeWord64(uint8_t* at, uint64_t value) {
  storeBigEndian32(at, static_cast<uint32_t>(value >> 32));
  storeBigEndian32(at + 4, static_cast<uint32_t>(value));
}

}  // namespace

uint16_t encodeErrorEstimate(const ErrorEstimate& estimate) {
  uint16_t word = estimate.multiplier;
  // The mask keeps an oversized scale out of the S and Z bits. S set, Z clear, scale 13 and
  // multiplier 200 give 0x8dc8.
  word = static_cast<uint16_t>(word | (estimate.scale & kScaleMask)
                                          << kScaleShift);
  if (estimate.synchronized) word |= kSynchronizedBit;
  if (estimate.ptp) word |= kPtpBit;
  return word;
}

ErrorEstimate decodeErrorEstimate(uint16_t word) {
  ErrorEstimate estimate;
  estimate.synchronized = (word & kSynchronizedBit) != 0;
  estimate.ptp = (word & kPtpBit) != 0;
  estimate.scale = static_cast<uint8_t>(word >> kScaleShift & kScaleMask);
  estimate.multiplier = static_cast<uint8_t>(word & 0xffu);
  return estimate;
}

namespace {

// The estimate of an error of units x 2^-32 s, UINT64_MAX beyond them all.
ErrorEstimate estimateOfUnits(uint64_t units, bool synchronized, bool ptp) {
  ErrorEstimate estimate;
  estimate.synchronized = synchronized;
  estimate.ptp = ptp;
  // Must be caught before the scale search, which would settle on scale 57 and state a far smaller
  // error.
  if (units == UINT64_MAX) {
    estimate.scale = kLargestScale;
    estimate.multiplier = kLargestMultiplier;
    return estimate;
  }
  // The multiplier is units / 2^scale rounded up, and at least 1.
  uint8_t scale = 0;
  while (units != 0 && ((units - 1) >> scale) + 1 > kLargestMultiplier) ++scale;
  // Subtracting 1 before the shift and adding it after rounds up without overflow. 511 units give
  // 256 at scale 1, one too many for 8 bits, so scale 2 and multiplier 128 are taken, stating 512.
  estimate.scale = scale;
  estimate.multiplier =
      static_cast<uint8_t>(units == 0 ? 1 : ((units - 1) >> scale) + 1);
  return estimate;
}

}  // namespace

ErrorEstimate estimateCovering(uint64_t errorNanoseconds, bool synchronized,
                               bool ptp) {
  // 1000 ns become 4295 units, then scale 5 and multiplier 135: 4320 units, or about 1005.8 ns.
  return estimateOfUnits(errorInFractionUnits(errorNanoseconds), synchronized,
                         ptp);
}

ErrorEstimate estimateCoveringMicroseconds(uint64_t errorMicroseconds,
                                           bool synchronized, bool ptp) {
  // us x 2^32 / 10^6 is us x 2^26 / 5^6: one division in 32-bit steps.
  uint64_t units = UINT64_MAX;
  // From 2^37 on, the shift by 26 would reach 2^63 and no longer fit the signed dividend; units
  // then keeps the saturation mark.
  if (errorMicroseconds >> 37 == 0) {
    uint32_t remainder;
    units = static_cast<uint64_t>(floorDivide(
        static_cast<int64_t>(errorMicroseconds << 26), 15625, remainder));
    // Rounded up so that the stated error is never below the given one: 1 us is 4294 units and a
    // remainder, hence 4295.
    if (remainder != 0) ++units;
  }
  return estimateOfUnits(units, synchronized, ptp);
}

uint16_t clockErrorEstimate(int adjtimexStatus, int64_t estimatedMicroseconds,
                            int64_t maximumMicroseconds, bool ptp) {
  // The kernel's maximum error of a clock that no daemon disciplines.
  const int64_t unknownMicroseconds = 16000000;
  const bool synchronized = clockSynchronized(adjtimexStatus);
  int64_t error = synchronized ? estimatedMicroseconds : maximumMicroseconds;
  // Replaces a negative error before the cast below turns it into a huge unsigned one. With S and
  // Z clear, the 16 s encode as 0x1d80: scale 29, multiplier 128.
  if (adjtimexStatus == -1 || error < 0) error = unknownMicroseconds;
  return encodeErrorEstimate(estimateCoveringMicroseconds(
      static_cast<uint64_t>(error), synchronized, ptp));
}

uint64_t estimateNanoseconds(const ErrorEstimate& estimate) {
  const uint64_t scaled = estimate.multiplier * kNanosecondsPerSecond;
  if (estimate.scale >= 32) {
    const unsigned shift = estimate.scale - 32u;
    // Tested before shifting, since 255 x 10^9 takes 38 bits and the shift can be as much as 31.
    // The scale must be within its 6 bits, or the shift count could pass 63.
    if (scaled > (UINT64_MAX >> shift)) return UINT64_MAX;
    return scaled << shift;
  }
  const unsigned shift = 32u - estimate.scale;
  // Adding 2^shift - 1 first makes the shift round up: multiplier 135 at scale 5 gives 1006 ns.
  return (scaled + (uint64_t{1} << shift) - 1) >> shift;
}

uint64_t unixToNtp(const UnixTime& moment) {
  // Era bits are dropped here; ntpToUnix restores them from its reference time.
  const uint32_t seconds = lowSeconds(moment.seconds + kNtpUnixOffset);
  const uint64_t fraction = fractionUnits(moment.nanoseconds, false);
  return static_cast<uint64_t>(seconds) << 32 | fraction;
}

UnixTime ntpToUnix(uint64_t timestamp, int64_t nearUnixSeconds) {
  UnixTime moment;
  // The reference is moved to the NTP scale so that both sides count from 1900, and the result is
  // moved back.
  moment.seconds = nearestSeconds(static_cast<uint32_t>(timestamp >> 32),
                                  nearUnixSeconds + kNtpUnixOffset) -
                   kNtpUnixOffset;
  const uint64_t fraction = timestamp & 0xffffffffu;
  uint64_t nanoseconds =
      (fraction * kNanosecondsPerSecond + (uint64_t{1} << 31)) >> 32;
  // Rounding can reach a full second: a fraction of 0xffffffff comes to 10^9 ns, which has to be
  // carried to keep nanoseconds in range.
  if (nanoseconds == kNanosecondsPerSecond) {
    nanoseconds = 0;
    ++moment.seconds;
  }
  moment.nanoseconds = static_cast<uint32_t>(nanoseconds);
  return moment;
}

uint64_t unixToPtp(const UnixTime& moment) {
  return static_cast<uint64_t>(lowSeconds(moment.seconds)) << 32 |
         moment.nanoseconds;
}

UnixTime ptpToUnix(uint64_t timestamp, int64_t nearUnixSeconds) {
  UnixTime moment;
  moment.seconds =
      nearestSeconds(static_cast<uint32_t>(timestamp >> 32), nearUnixSeconds);
  const auto nanoseconds = static_cast<uint32_t>(timestamp);
  const uint32_t whole = 1000000000u;
  // A 32-bit field carries at most 4 s. 2,500,000,000 ns adds 2 s and leaves 500,000,000.
  moment.seconds += nanoseconds / whole;
  moment.nanoseconds = nanoseconds % whole;
  return moment;
}

uint64_t unixToWire(const UnixTime& moment, bool ptp) {
  return ptp ? unixToPtp(moment) : unixToNtp(moment);
}

UnixTime wireToUnix(uint64_t timestamp, bool ptp, int64_t nearUnixSeconds) {
  return ptp ? ptpToUnix(timestamp, nearUnixSeconds)
             : ntpToUnix(timestamp, nearUnixSeconds);
}

bool readSenderPacket(const uint8_t* packet, size_t length,
                      SenderPacket& fields) {
  // Fields are left as they were on failure.
  if (length < kSenderMinimumLength) return false;
  fields.sequence = loadWord32(packet + kSenderSequenceOffset);
  fields.timestamp = loadWord64(packet + kSenderTimestampOffset);
  fields.errorEstimate = loadWord16(packet + kSenderErrorOffset);
  return true;
}

void writeSenderPacket(const SenderPacket& fields, uint8_t* packet,
                       size_t length) {
  const size_t end = length < kStampBaseLength ? length : kStampBaseLength;
  // The three fields are stored whatever length says, so the buffer must hold 14 octets.
  storeBigEndian32(packet + kSenderSequenceOffset, fields.sequence);
  storeWord64(packet + kSenderTimestampOffset, fields.timestamp);
  storeWord16(packet + kSenderErrorOffset, fields.errorEstimate);
  // Keeps the subtraction from wrapping. A length of 20 zeroes octets 14 to 19, one of 100 zeroes
  // 14 to 43.
  if (end > kSenderMinimumLength)
    memset(packet + kSenderMinimumLength, 0, end - kSenderMinimumLength);
}

ReflectorReplyShape readReflectorPacket(const uint8_t* packet, size_t length,
                                        ReflectorPacket& fields) {
  // 38 is where the copied error estimate ends; a shorter packet leaves fields untouched.
  if (length < kReflectorCopiesLength) return ReflectorReplyShape::tooShort;
  fields.sequence = loadWord32(packet + kReflectorSequenceOffset);
  fields.transmitTimestamp = loadWord64(packet + kReflectorTransmitOffset);
  fields.errorEstimate = loadWord16(packet + kReflectorErrorOffset);
  fields.receiveTimestamp = loadWord64(packet + kReflectorReceiveOffset);
  fields.senderSequence = loadWord32(packet + kCopiedSequenceOffset);
  fields.senderTimestamp = loadWord64(packet + kCopiedTimestampOffset);
  fields.senderErrorEstimate = loadWord16(packet + kCopiedErrorOffset);
  if (length < kReflectorMinimumLength) {
    fields.senderTtl = 0;
    return ReflectorReplyShape::noTtl;
  }
  fields.senderTtl = packet[kSenderTtlOffset];
  return ReflectorReplyShape::complete;
}

void writeReflectorPacket(const ReflectorPacket& fields, uint8_t* packet) {
  // Clearing comes first: it supplies the zeros at octets 14-15, 38-39 and 41-43, which no store
  // below touches. It also wipes a sender's packet held in the same buffer, so its fields must
  // have been read out already.
  memset(packet, 0, kStampBaseLength);
  storeBigEndian32(packet + kReflectorSequenceOffset, fields.sequence);
  storeWord64(packet + kReflectorTransmitOffset, fields.transmitTimestamp);
  storeWord16(packet + kReflectorErrorOffset, fields.errorEstimate);
  storeWord64(packet + kReflectorReceiveOffset, fields.receiveTimestamp);
  storeBigEndian32(packet + kCopiedSequenceOffset, fields.senderSequence);
  storeWord64(packet + kCopiedTimestampOffset, fields.senderTimestamp);
  storeWord16(packet + kCopiedErrorOffset, fields.senderErrorEstimate);
  packet[kSenderTtlOffset] = fields.senderTtl;
}

void writeTransmitTimestamp(uint8_t* packet, uint64_t timestamp) {
  storeWord64(packet + kReflectorTransmitOffset, timestamp);
}

size_t reflectedLength(size_t receivedLength) {
  // 13 octets give 0, 14 give 44, and 100 give 100.
  if (receivedLength < kSenderMinimumLength) return 0;
  return receivedLength < kStampBaseLength ? kStampBaseLength : receivedLength;
}

size_t reflectInPlace(uint8_t* packet, size_t receivedLength, uint32_t sequence,
                      uint16_t errorEstimate, uint64_t receiveTimestamp,
                      uint8_t senderTtl) {
  SenderPacket sent;
  // Copies the fields out before the reply's sequence, transmit time and estimate land on the same
  // octets. On failure the packet is unchanged.
  if (!readSenderPacket(packet, receivedLength, sent)) return 0;
  ReflectorPacket reply;
  reply.sequence = sequence;
  reply.errorEstimate = errorEstimate;
  reply.receiveTimestamp = receiveTimestamp;
  reply.senderSequence = sent.sequence;
  reply.senderTimestamp = sent.timestamp;
  reply.senderErrorEstimate = sent.errorEstimate;
  reply.senderTtl = senderTtl;
  // Writes 44 octets even if only 14 were received. The transmit time is still 0 in reply.
  writeReflectorPacket(reply, packet);
  return reflectedLength(receivedLength);
}
