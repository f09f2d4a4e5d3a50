// SPDX-License-Identifier: ISC
// What the reflector decides per packet, and its counters' text.
#include "stamp_reflector.h"

#include <string.h>

#include "decimal_text.h"
#include "stamp_packet.h"

namespace {

// echo, daytime, chargen and time answer whatever reaches them, and a
// reflector answers a test packet: a forged packet from one of these ports
// would bounce between the two for ever.
const uint16_t kServicePorts[] = {7, 13, 19, 37, kStampPort};

void sessionAddress(const IpAddress& sender, uint8_t* bytes) {
  if (sender.family == AF_INET6) {
    memcpy(bytes, sender.bytes, 16);
    return;
  }
  // Other families are taken as IPv4 and put in IPv6's mapped form: ten zero octets, two of 0xff,
  // then the four of the address. One 16-octet comparison then serves both families.
  memset(bytes, 0, 10);
  bytes[10] = bytes[11] = 0xff;
  memcpy(bytes + 12, sender.bytes, 4);
}

// The drop counters' labels, in the order of DropReason.
const char* const kDropLabels[kDropReasonCount] = {
    " too short ", ", too long ",     ", zero multiplier ",
    ", address ",  ", port ",         ", service port ",
    ", ttl ",      ", sessions full "};

// Stops silently at end and never writes there, which leaves the caller room for the terminator.
// Once full, further appends do nothing, so calls can be chained unchecked.
char* append(char* at, const char* end, const char* text) {
  while (*text != '\0' && at < end) *at++ = *text++;
  return at;
}

char* appendNumber(char* at, const char* end, uint32_t value) {
  // Holds the 10 digits of the largest 32-bit value and the terminator.
  char digits[12];
  *writeUnsigned(digits, value, 1) = '\0';
  return append(at, end, digits);
}

}  // namespace

Verdict judgeTestPacket(const StampConfig& config, const uint8_t* packet,
                        size_t length, const IpAddress& sender,
                        uint16_t senderPort, int ttl) {
  Verdict verdict;
  // Length is tested first because the multiplier test reads octet 13. The first test to fail
  // gives the reason, so a dropped packet is counted under one reason only.
  if (length < kSenderMinimumLength) {
    verdict.reason = DropReason::tooShort;
  } else if (length > kMaxTestPacketLength) {
    verdict.reason = DropReason::tooLong;
  } else if (packet[kSenderErrorOffset + 1] == 0) {
    verdict.reason = DropReason::zeroMultiplier;
  } else if (!isAddressAllowed(config, sender)) {
    verdict.reason = DropReason::address;
  } else if (!isPortAllowed(config, senderPort)) {
    verdict.reason = DropReason::port;
  } else {
    verdict.reflect = true;
    for (uint16_t port : kServicePorts)
      if (senderPort == port) verdict.reflect = false;
    // A packet from the reflector's own port number may come from another reflector, which would
    // answer the answer.
    if (senderPort == config.portNumber) verdict.reflect = false;
    if (!verdict.reflect) {
      verdict.reason = DropReason::servicePort;
    } else if ((ttl < 0 ? 255 : ttl) > config.maxTtl) {
      // An unreadable TTL counts as 255, so it passes only if maxTtl is at least 255.
      verdict.reflect = false;
      verdict.reason = DropReason::ttl;
    }
  }
  return verdict;
}

bool takeSessionSequence(SessionTable& table, const IpAddress& sender,
                         uint16_t senderPort, uint32_t senderSequence,
                         int64_t nowSeconds, uint32_t& sequence) {
  uint8_t address[16];
  sessionAddress(sender, address);
  Session* free = nullptr;
  Session* stalest = nullptr;
  for (Session& slot : table.slots) {
    if (!slot.used) {
      // The scan goes on past a free slot, as the sender's own session may lie further along.
      if (free == nullptr) free = &slot;
      continue;
    }
    if (slot.port == senderPort && memcmp(slot.address, address, 16) == 0) {
      // A new session from the same address and port starts from 0; so
      // does one idle too long, or seen "later" after the clock went back.
      const int64_t idle = nowSeconds - slot.lastSeen;
      if (senderSequence == 0 || idle > kSessionIdleSeconds || idle < 0)
        slot.nextSequence = 0;
      slot.lastSeen = nowSeconds;
      // Hands out the stored number, then advances it: a restarted session gives 0 now and 1 next.
      sequence = slot.nextSequence++;
      return true;
    }
    if (stalest == nullptr || slot.lastSeen < stalest->lastSeen)
      stalest = &slot;
  }
  if (free == nullptr) {
    const int64_t idle =
        stalest == nullptr ? 0 : nowSeconds - stalest->lastSeen;
    // Only a slot idle for longer than the limit, or last seen in the future, is taken over;
    // otherwise the caller drops the packet. A table without slots has no stalest one, and its
    // idle of 0 ends here too, before any dereference.
    if (idle <= kSessionIdleSeconds && idle >= 0) return false;
    free = stalest;
  }
  memcpy(free->address, address, 16);
  free->port = senderPort;
  free->used = true;
  free->lastSeen = nowSeconds;
  // This packet takes 0, whatever number the sender used, so the next one gets 1.
  free->nextSequence = 1;
  sequence = 0;
  return true;
}

size_t formatReflectorCounts(const char* invocationName,
                             const ReflectorCounts& counts, char* out,
                             size_t size) {
  if (size == 0) return 0;
  // One octet is kept back for the terminator; the check for size 0 keeps this from wrapping.
  const char* end = out + size - 1;
  uint32_t dropped = 0;
  for (uint32_t count : counts.dropped) dropped += count;
  char* at = append(out, end, invocationName);
  at = append(at, end, ": received ");
  at = appendNumber(at, end, counts.received);
  at = append(at, end, ", reflected ");
  at = appendNumber(at, end, counts.reflected);
  at = append(at, end, ", send failures ");
  at = appendNumber(at, end, counts.sendFailures);
  at = append(at, end, ", dropped ");
  at = appendNumber(at, end, dropped);
  at = append(at, end, ":");
  // Labels and counters share the index, so the two arrays must stay in DropReason's order.
  for (size_t reason = 0; reason < kDropReasonCount; ++reason) {
    at = append(at, end, kDropLabels[reason]);
    at = appendNumber(at, end, counts.dropped[reason]);
  }
  at = append(at, end, "\n");
  *at = '\0';
  // The terminator is not counted, so the loop's write leaves it out. A line cut short at end also
  // loses its newline.
  return static_cast<size_t>(at - out);
}
