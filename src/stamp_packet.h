// SPDX-License-Identifier: ISC
// The two-way test packets of STAMP and TWAMP Light, unauthenticated: the
// session-sender's and the session-reflector's layouts, their timestamps
// (NTP 64-bit or PTPv2 truncated) and the Error Estimate word. Pure: bytes
// in, bytes out, no clock and no socket, so the reflector and the probe
// share one reader and one writer.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/timex.h>

// A STAMP test packet's base, both ways; a reflector answers a shorter one
// with this much.
constexpr size_t kStampBaseLength = 44;
// The shortest TWAMP Light sender's packet: sequence, timestamp, estimate.
constexpr size_t kSenderMinimumLength = 14;
// The shortest reflector's packet a TWAMP Light reflector may send, Ses-
// Sender TTL included.
constexpr size_t kReflectorMinimumLength = 41;
// The shortest reply that still carries the copied sender's fields; some
// reflectors answer with this much and no Ses-Sender TTL.
constexpr size_t kReflectorCopiesLength = 38;
// STAMP's registered port.
constexpr int32_t kStampPort = 862;

// The Ses-Sender TTL written when the received TTL cannot be read.
constexpr uint8_t kUnknownTtl = 255;

// Offsets of the sender's packet.
constexpr size_t kSenderSequenceOffset = 0;
constexpr size_t kSenderTimestampOffset = 4;
constexpr size_t kSenderErrorOffset = 12;

// Offsets of the reflector's packet.
constexpr size_t kReflectorSequenceOffset = 0;
constexpr size_t kReflectorTransmitOffset = 4;
constexpr size_t kReflectorErrorOffset = 12;
constexpr size_t kReflectorReceiveOffset = 16;
constexpr size_t kCopiedSequenceOffset = 24;
constexpr size_t kCopiedTimestampOffset = 28;
constexpr size_t kCopiedErrorOffset = 36;
constexpr size_t kSenderTtlOffset = 40;

// The Error Estimate word, decoded: S (the clock is synchronised to UTC
// from an external source), Z (the timestamps are PTPv2, else NTP), and an
// error of multiplier x 2^(scale - 32) seconds.
struct ErrorEstimate {
  bool synchronized = false;
  bool ptp = false;
  uint8_t scale = 0;  // 6 bits
  uint8_t multiplier = 0;
};

uint16_t encodeErrorEstimate(const ErrorEstimate& estimate);
ErrorEstimate decodeErrorEstimate(uint16_t word);

// The estimate whose error covers errorNanoseconds with the smallest scale
// whose multiplier fits 8 bits; the multiplier is never 0, so an error of 0
// gives the finest one step. Beyond the largest scale, the largest error.
ErrorEstimate estimateCovering(uint64_t errorNanoseconds, bool synchronized,
                               bool ptp);

// The same for an error in microseconds, as the kernel gives its clock's;
// errors from 2^37 us (about 38 hours) on are the largest.
ErrorEstimate estimateCoveringMicroseconds(uint64_t errorMicroseconds,
                                           bool synchronized, bool ptp);

// The Error Estimate word of this host's clock from what adjtimex returned: S
// only while the kernel counts the clock synchronised (neither a failed call
// nor TIME_ERROR), and an error covering its estimate then, or its maximum
// error otherwise (16 s where the call failed or gave a negative one).
uint16_t clockErrorEstimate(int adjtimexStatus, int64_t estimatedMicroseconds,
                            int64_t maximumMicroseconds, bool ptp);

// The kernel counts the clock synchronised unless the call failed or said
// TIME_ERROR.
inline bool clockSynchronized(int adjtimexStatus) {
  return adjtimexStatus != -1 && adjtimexStatus != TIME_ERROR;
}

// The error an estimate states, in nanoseconds, rounded up; saturates.
uint64_t estimateNanoseconds(const ErrorEstimate& estimate);

// A moment on the Unix time scale: seconds since 1970-01-01 00:00 UTC (or
// the TAI scale for PTP, as the caller puts in), and 0..999,999,999 ns.
struct UnixTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

// Seconds from the NTP epoch (1900-01-01) to the Unix one.
constexpr int64_t kNtpUnixOffset = 2208988800;

// NTP 64-bit: 32 bits of seconds since 1900 (modulo the 2^32-second era,
// the first of which ends on 2036-02-07 06:28:16 UTC), then 32 bits of
// fraction; the fraction is the nanoseconds x 2^32 / 10^9, rounded down.
uint64_t unixToNtp(const UnixTime& moment);
// Reads an NTP timestamp as the moment of its era nearest to
// nearUnixSeconds (within 68 years either way), so that a time read across
// the 2036 rollover stays continuous. Rounds the fraction to the nearest
// nanosecond, so unixToNtp's output comes back exactly.
UnixTime ntpToUnix(uint64_t timestamp, int64_t nearUnixSeconds);

// PTPv2 truncated: the low 32 bits of the seconds since 1970, then the
// nanoseconds.
uint64_t unixToPtp(const UnixTime& moment);
// Reads a PTP timestamp as the moment nearest to nearUnixSeconds, as
// ntpToUnix; a nanoseconds field beyond 999,999,999 is carried into the
// seconds.
UnixTime ptpToUnix(uint64_t timestamp, int64_t nearUnixSeconds);

// One of the two, chosen by the Z bit of the party that wrote it.
uint64_t unixToWire(const UnixTime& moment, bool ptp);
UnixTime wireToUnix(uint64_t timestamp, bool ptp, int64_t nearUnixSeconds);

// The session-sender's fields; octets 14 to 43 are zero on the wire and
// ignored when read.
struct SenderPacket {
  uint32_t sequence = 0;
  uint64_t timestamp = 0;  // T1
  uint16_t errorEstimate = 0;
};

// The session-reflector's fields; the zero fields are zero on the wire and
// ignored when read.
struct ReflectorPacket {
  uint32_t sequence = 0;
  uint64_t transmitTimestamp = 0;  // T3
  uint16_t errorEstimate = 0;      // the reflector's, for T2 and T3
  uint64_t receiveTimestamp = 0;   // T2
  uint32_t senderSequence = 0;
  uint64_t senderTimestamp = 0;  // T1, copied
  uint16_t senderErrorEstimate = 0;
  uint8_t senderTtl = 0;
};

// False when length cannot hold the sender's fields (under 14 octets).
bool readSenderPacket(const uint8_t* packet, size_t length,
                      SenderPacket& fields);
// Writes the sender's fields and zeros up to the base, or up to length when
// shorter (at least 14 octets); octets from 44 on are left as they are.
void writeSenderPacket(const SenderPacket& fields, uint8_t* packet,
                       size_t length);

// What a received reflector's packet holds, by its length.
enum class ReflectorReplyShape {
  tooShort,  // under 38 octets: not even the sender's fields came back
  noTtl,     // 38 to 40 octets: everything but the Ses-Sender TTL
  complete,  // 41 octets or more
};

// Reads what length holds; senderTtl is 0 unless the shape is complete.
ReflectorReplyShape readReflectorPacket(const uint8_t* packet, size_t length,
                                        ReflectorPacket& fields);
// Writes the whole 44-octet base: every field and zeros in the rest of it;
// octets from 44 on are left as they are.
void writeReflectorPacket(const ReflectorPacket& fields, uint8_t* packet);
// Writes T3 alone, so that it can be read from the clock last.
void writeTransmitTimestamp(uint8_t* packet, uint64_t timestamp);

// The length of the reply to a received test packet of the given length:
// as long, or the base when shorter; 0 when it is too short to answer.
size_t reflectedLength(size_t receivedLength);

// Turns a received sender's packet, in place, into the reflector's: the
// sender's sequence, timestamp and estimate move to their copies, the
// reflector's fields and TTL are written, zeros fill the base, and octets
// from 44 on stay as received. The buffer must hold the base. T3 is left to
// writeTransmitTimestamp. Returns the reply's length, 0 when the packet is
// too short.
size_t reflectInPlace(uint8_t* packet, size_t receivedLength, uint32_t sequence,
                      uint16_t errorEstimate, uint64_t receiveTimestamp,
                      uint8_t senderTtl);
