// SPDX-License-Identifier: ISC
// The reflector's decisions, apart from its socket and clock: which test
// packets are answered, the reflector's sequence number of each session,
// and the counters with their line.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ip_address.h"
#include "reflector_options.h"

// Why a received datagram goes unanswered; each reason is counted.
enum class DropReason : uint8_t {
  tooShort,        // under 14 octets: no error estimate to read
  tooLong,         // more than the reflector's buffer holds
  zeroMultiplier,  // a corrupt error estimate
  address,         // source outside the allowed addresses
  port,            // source port outside the allowed ports
  servicePort,     // from a port whose service answers whatever reaches it
  ttl,             // arrived with a TTL above the maximum
  sessionsFull,    // a new session while every session is active
  count
};
constexpr size_t kDropReasonCount = static_cast<size_t>(DropReason::count);

struct ReflectorCounts {
  uint32_t received = 0;
  uint32_t reflected = 0;
  uint32_t sendFailures = 0;
  uint32_t dropped[kDropReasonCount] = {};
};

// The largest test packet reflected: a jumbo frame's payload.
constexpr size_t kMaxTestPacketLength = 9000;

// A received test packet's verdict; reflect is false with the reason.
struct Verdict {
  bool reflect = false;
  DropReason reason = DropReason::tooShort;
};

// The checks of one datagram, in the order they are counted: size, the
// error estimate, the allowed lists, the service ports, the TTL (255 when
// the kernel gave none). reflectorPort is the reflector's own: a reply to
// another reflector's port would start an endless exchange.
Verdict judgeTestPacket(const StampConfig& config, const uint8_t* packet,
                        size_t length, const IpAddress& sender,
                        uint16_t senderPort, int ttl);

// Sessions of --stateful: a sender's address and port, with the
// reflector's next sequence number for it. A session idle for
// kSessionIdleSeconds is forgotten; a received sequence 0 starts it again.
// When every slot holds a session active within the idle time, a new
// sender is refused rather than taking an active session's slot.
constexpr size_t kSessionSlots = 256;
constexpr int64_t kSessionIdleSeconds = 60;

struct Session {
  uint8_t address[16] = {};  // IPv4 senders in the v4-mapped form
  uint16_t port = 0;
  bool used = false;
  uint32_t nextSequence = 0;
  int64_t lastSeen = 0;  // monotonic seconds
};

struct SessionTable {
  Session slots[kSessionSlots];
};

// The reflector's sequence number for this packet of the sender's session,
// advancing it; false when the table has no room for a new session.
bool takeSessionSequence(SessionTable& table, const IpAddress& sender,
                         uint16_t senderPort, uint32_t senderSequence,
                         int64_t nowSeconds, uint32_t& sequence);

// The counters' line, with its newline, into out (at least 256 bytes);
// returns its length.
size_t formatReflectorCounts(const char* invocationName,
                             const ReflectorCounts& counts, char* out,
                             size_t size);
