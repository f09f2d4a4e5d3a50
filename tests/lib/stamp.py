# SPDX-License-Identifier: ISC
"""A STAMP and a TWAMP Light session-sender of the test library, and the
check of every octet of a reflector's reply against the packet layouts.

The sender sends with a TTL of its choosing and reads the reply's TTL, its
own send time T1 and receive time T4 from the same wall clock the reflector
stamps with (the namespaces share the host's clock), so T1 <= T2 <= T3 <= T4
holds within the timestamps' rounding.
"""

import ctypes
import os
import re
import signal
import socket
import struct
import time

from harness import SLOW, Failure, check

# A reflector answers at once: the wait for a reply only bounds a failure,
# and a loaded machine or a sanitizer build may take seconds to schedule it.
REPLY_TIMEOUT = 10.0 if SLOW else 5.0

STAMP_PORT = 862
BASE = 44  # the STAMP base, both ways
NTP_OFFSET = 2208988800
STAMP, TWAMP = "stamp", "twamp"

IP_RECVTTL = getattr(socket, "IP_RECVTTL", 12)
IP_TTL = getattr(socket, "IP_TTL", 2)
IPV6_RECVHOPLIMIT = getattr(socket, "IPV6_RECVHOPLIMIT", 51)
IPV6_HOPLIMIT = getattr(socket, "IPV6_HOPLIMIT", 52)
IPV6_UNICAST_HOPS = getattr(socket, "IPV6_UNICAST_HOPS", 16)


def error_estimate(synchronized, ptp, scale, multiplier):
    return ((0x8000 if synchronized else 0) | (0x4000 if ptp else 0) |
            (scale & 0x3f) << 8 | multiplier)


def decode_estimate(word):
    return {"S": bool(word & 0x8000), "Z": bool(word & 0x4000),
            "scale": word >> 8 & 0x3f, "multiplier": word & 0xff}


def to_ntp(seconds):
    whole = int(seconds)
    fraction = int((seconds - whole) * (1 << 32))
    return ((whole + NTP_OFFSET) % (1 << 32)) << 32 | fraction


def from_wire(value, ptp, tai_offset=0):
    """A timestamp as Unix seconds (a float), for this era."""
    high, low = value >> 32, value & 0xffffffff
    if ptp:
        return high + low / 1e9 - tai_offset
    return high - NTP_OFFSET + low / (1 << 32)


def tai_offset():
    """The kernel's TAI offset, as the reflector adds it to PTP times."""
    if not hasattr(time, "CLOCK_TAI"):
        return 0
    return round(time.clock_gettime(time.CLOCK_TAI) - time.time())


# The kernel's maximum error of a clock that no daemon disciplines, in s.
UNKNOWN_CLOCK_ERROR = 16.0


class _Timex(ctypes.Structure):
    _fields_ = [("modes", ctypes.c_uint), ("offset", ctypes.c_long),
                ("freq", ctypes.c_long), ("maxerror", ctypes.c_long),
                ("esterror", ctypes.c_long), ("status", ctypes.c_int),
                ("constant", ctypes.c_long), ("precision", ctypes.c_long),
                ("tolerance", ctypes.c_long), ("sec", ctypes.c_long),
                ("usec", ctypes.c_long), ("tick", ctypes.c_long),
                ("ppsfreq", ctypes.c_long), ("jitter", ctypes.c_long),
                ("shift", ctypes.c_int), ("stabil", ctypes.c_long),
                ("jitcnt", ctypes.c_long), ("calcnt", ctypes.c_long),
                ("errcnt", ctypes.c_long), ("stbcnt", ctypes.c_long),
                ("tai", ctypes.c_int), ("padding", ctypes.c_int * 11)]


def clock_state():
    """(synchronised, estimated error in s, maximum error in s) as the
    kernel reports them to the reflector."""
    state = _Timex()
    status = ctypes.CDLL(None, use_errno=True).adjtimex(ctypes.byref(state))
    if status == -1:
        # Refused (a container's filter): nothing is known of the clock,
        # and the reflector states the error of a clock that nothing
        # disciplines.
        return False, UNKNOWN_CLOCK_ERROR, UNKNOWN_CLOCK_ERROR
    synchronized = status != 5  # TIME_ERROR
    return synchronized, state.esterror / 1e6, state.maxerror / 1e6


class Sender:
    """One session-sender socket: STAMP or TWAMP Light, of an address
    family, sending with ttl."""

    def __init__(self, address="127.0.0.1", port=0, ttl=64):
        self.v6 = ":" in address
        self.sock = socket.socket(
            socket.AF_INET6 if self.v6 else socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((address, port))
        self.ttl = ttl
        if self.v6:
            self.sock.setsockopt(socket.IPPROTO_IPV6, IPV6_UNICAST_HOPS, ttl)
            self.sock.setsockopt(socket.IPPROTO_IPV6, IPV6_RECVHOPLIMIT, 1)
        else:
            self.sock.setsockopt(socket.IPPROTO_IP, IP_TTL, ttl)
            self.sock.setsockopt(socket.IPPROTO_IP, IP_RECVTTL, 1)
        self.port = self.sock.getsockname()[1]

    def packet(self, sequence, length, kind=STAMP, estimate=0x8001,
               padding=None):
        """A sender's packet: sequence, T1 now, the estimate, zeros to the
        base (STAMP) or padding from octet 14 (TWAMP Light), then padding;
        returns (bytes, T1 as sent)."""
        t1 = time.time()
        head = struct.pack(">IQH", sequence, to_ntp(t1), estimate)
        if kind == STAMP:
            body = head + bytes(max(0, min(length, BASE) - 14))
            extra = length - len(body)
            body += padding[:extra] if padding else os.urandom(max(0, extra))
        else:
            extra = length - 14
            body = head + (padding[:extra] if padding else
                           os.urandom(max(0, extra)))
        return body[:max(length, 14)] if length >= 14 else head[:length], t1

    def send(self, data, to):
        self.sock.sendto(data, to)

    def receive(self, timeout):
        """(reply, sender, TTL it arrived with or None, T4) or None."""
        self.sock.settimeout(timeout)
        try:
            data, control, _, sender = self.sock.recvmsg(70000, 256)
        except socket.timeout:
            return None
        t4 = time.time()
        ttl = None
        for level, kind, value in control:
            if (level, kind) in ((socket.IPPROTO_IP, IP_TTL),
                                 (socket.IPPROTO_IPV6, IPV6_HOPLIMIT)):
                ttl = struct.unpack("i", value[:4])[0]
        return data, sender, ttl, t4

    def exchange(self, to, sequence=0, length=BASE, kind=STAMP,
                 estimate=0x8001, timeout=REPLY_TIMEOUT):
        data, t1 = self.packet(sequence, length, kind, estimate)
        self.send(data, to)
        reply = self.receive(timeout)
        check(reply is not None,
              f"no reply to {kind} packet {sequence} of {length} octets")
        return data, t1, reply

    def expect_silence(self, timeout):
        reply = self.receive(timeout)
        check(reply is None, f"unexpected reply {reply!r}")


# Rounding of the two formats and the slack of stamps taken by the kernel
# and by this process on one clock.
SLACK = 0.002


def check_reply(sent, t1, reply, sequence, ptp=False, sender_ttl=64,
                slow=False, clock=None):
    """Every octet of a reflector's reply to sent, the sender's packet of
    T1: the layout, the copies, zeros where the base has them, the trailing
    octets, the TTLs and the order of the four times. The Error Estimate is
    held to clock, (synchronised, estimated and maximum error in s, TAI
    offset), or to what the kernel reports."""
    data, _, arrived_ttl, t4 = reply
    length = max(len(sent), BASE)
    check(len(data) == length, f"reply of {len(data)} octets, sent "
          f"{len(sent)}, expected {length}")
    seq, t3, estimate, zero1, t2, copied_seq, copied_t1, copied_estimate, \
        zero2, ttl = struct.unpack_from(">IQHHQIQHHB", data)
    check(seq == sequence, f"reflector sequence {seq}, expected {sequence}")
    check(data[24:38] == sent[0:14],
          f"copied sender fields {data[24:38].hex()} != {sent[:14].hex()}")
    check(zero1 == 0 and zero2 == 0 and data[41:44] == bytes(3),
          f"octets that must be zero: {data[14:16].hex()} "
          f"{data[38:40].hex()} {data[41:44].hex()}")
    check(data[44:] == sent[44:], "octets from 44 on differ from the sent")
    check(ttl == sender_ttl, f"Ses-Sender TTL {ttl}, sent with {sender_ttl}")
    check(arrived_ttl == 255, f"reply arrived with TTL {arrived_ttl}")
    fields = decode_estimate(estimate)
    check(fields["multiplier"] != 0, "reflector's multiplier is 0")
    check(fields["Z"] == ptp, f"Z is {fields['Z']} in {estimate:#06x}")
    synchronized, esterror, maxerror, tai = clock or (*clock_state(),
                                                     tai_offset())
    check(fields["S"] == synchronized,
          f"S is {fields['S']}, the kernel says synchronised {synchronized}")
    stated = fields["multiplier"] * 2.0 ** (fields["scale"] - 32)
    covered = esterror if synchronized else maxerror
    check(stated >= covered,
          f"error estimate {stated} s does not cover {covered} s")
    check(stated < 2 * covered + 2 ** -32 * 2,
          f"error estimate {stated} s is not the smallest for {covered} s")
    offset = tai if ptp else 0
    times = [t1, from_wire(t2, ptp, offset), from_wire(t3, ptp, offset), t4]
    slack = SLACK * (50 if slow else 1)
    for earlier, later, names in ((0, 1, "T1 T2"), (1, 2, "T2 T3"),
                                  (2, 3, "T3 T4")):
        check(times[earlier] <= times[later] + slack,
              f"{names} out of order: {times}")
    check(times[3] - times[0] < (5.0 if slow else 1.0),
          f"exchange took {times[3] - times[0]:.3f} s")
    return {"T2": times[1], "T3": times[2], "estimate": fields}


COUNT_LINE = re.compile(
    rb": received (\d+), reflected (\d+), send failures (\d+), dropped "
    rb"(\d+): too short (\d+), too long (\d+), zero multiplier (\d+), "
    rb"address (\d+), port (\d+), service port (\d+), ttl (\d+), "
    rb"sessions full (\d+)\n")
COUNT_NAMES = ("received", "reflected", "send failures", "dropped",
               "too short", "too long", "zero multiplier", "address", "port",
               "service port", "ttl", "sessions full")


def counts(responder, timeout=2.0):
    """The reflector's counters, asked for with SIGUSR1, by name."""
    before = len(COUNT_LINE.findall(responder.output))
    os.kill(responder.process.pid, signal.SIGUSR1)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        responder.read_output(b"\0", 0.05)
        found = COUNT_LINE.findall(responder.output)
        if len(found) > before:
            return dict(zip(COUNT_NAMES, map(int, found[-1])))
    raise Failure(f"no counters line; output {responder.output!r}")
