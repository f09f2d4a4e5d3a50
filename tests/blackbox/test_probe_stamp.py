# SPDX-License-Identifier: ISC
"""zandrel-probe --stamp against the real reflector in every mode (NTP and
PTP at either end, stateless and stateful, IPv4 and IPv6, padded), its
figures against the stamps the reflector wrote, its loss by direction with
a stateful reflector, and against a plain echo and a reflector that breaks
the format. A relay of this file's own sits between the probe and the
reflector where a case needs to see the reflector's replies, lose packets
one way, or spoil a reply; the probe sees the relay as its target.
"""

import json
import os
import select
import socket
import struct
import subprocess
import threading
import time

from harness import EMULATOR, LATE, SLOW, Responder, check, run
from manual import documented_json_members
from stamp import STAMP_PORT, from_wire, tai_offset

PROBE = os.environ.get("ZANDREL_PROBE", "")
OUTCOMES = ("intact", "lost", "late", "malformed", "refused",
            "other_address")
UPSTREAM_PORT = 8620


def probe(*arguments, timeout=60):
    result = subprocess.run(EMULATOR + [PROBE, "--stamp", *arguments],
                            capture_output=True, timeout=timeout)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def probe_both(*arguments):
    """The text run, then the JSON run; both must tell the same counts.
    Returns the status, the text and the document."""
    status, text, errors = probe(*arguments)
    check(errors == "", f"standard error: {errors!r}")
    json_status, output, errors = probe("--json", *arguments)
    check(errors == "" and json_status == status,
          f"status {json_status} with --json, {status} without: {errors!r}"
          f"\n{text}{output}")
    document = json.loads(output)
    summary = document["summary"]
    check(sum(summary[name] for name in OUTCOMES) == summary["sent"],
          f"counts do not add up: {summary}")
    line = (f"{summary['intact']} intact, {summary['lost']} lost, "
            f"{summary['late']} late, {summary['malformed']} malformed, "
            f"{summary['refused']} refused, {summary['other_address']} from "
            "another address\n")
    check(line in text, f"text and JSON disagree:\n{text}{output}")
    return status, text, document


class Relay:
    """Between the probe and the reflector: forwards each packet to the
    reflector and each reply back, but the packets of the sender sequences
    in drop_forward and the replies to those in drop_backward; spoil
    rewrites a reply first. Without a reflector, echo sends each packet
    back as it came. Records every reply as the reflector sent it. Serves
    for at most `lifetime` seconds."""

    def __init__(self, listen, upstream=None, drop_forward=(),
                 drop_backward=(), spoil=None, echo=False, lifetime=30.0):
        family = socket.AF_INET6 if ":" in listen[0] else socket.AF_INET
        self.front = socket.socket(family, socket.SOCK_DGRAM)
        self.front.bind(listen)
        self.back = socket.socket(family, socket.SOCK_DGRAM)
        self.back.bind((listen[0], 0))
        self.upstream, self.echo, self.spoil = upstream, echo, spoil
        self.drop_forward, self.drop_backward = drop_forward, drop_backward
        self.replies = {}  # sender sequence -> (reply, time relayed)
        self.senders = {}  # sender sequence -> the probe's address
        self.deadline = time.monotonic() + lifetime
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def stop(self):
        """Ends the relay and lets go of its ports."""
        self.deadline = 0
        self.thread.join()
        self.front.close()
        self.back.close()

    def _serve(self):
        while time.monotonic() < self.deadline:
            ready, _, _ = select.select([self.front, self.back], [], [], 0.2)
            if self.front in ready:
                data, sender = self.front.recvfrom(70000)
                sequence = struct.unpack_from(">I", data)[0]
                self.senders[sequence] = sender
                if self.echo:
                    self.front.sendto(data, sender)
                elif sequence not in self.drop_forward:
                    self.back.sendto(data, self.upstream)
            if self.back in ready:
                data, _ = self.back.recvfrom(70000)
                sequence = struct.unpack_from(">I", data, 24)[0]
                self.replies[sequence] = (data, time.time())
                if sequence in self.drop_backward:
                    continue
                if self.spoil is not None:
                    data = self.spoil(data)
                self.front.sendto(data, self.senders[sequence])


# Reflector's arguments, probe's arguments, the address both use.
MODES = {
    "NTP both ends, stateless, IPv4": ([], [], "127.0.0.1"),
    "NTP both ends, stateless, IPv6": ([], [], "::1"),
    "PTP both ends, IPv4": (["--ptp"], ["--ptp"], "127.0.0.1"),
    "PTP reflector, NTP sender, stateful, IPv6":
        (["--ptp", "--stateful"], [], "::1"),
    "NTP reflector, PTP sender, stateful, IPv4":
        (["--stateful"], ["--ptp"], "127.0.0.1"),
    "padded to 200 octets, IPv6": ([], ["--size", "200"], "::1"),
}


def every_mode(reflector_arguments, probe_arguments, address):
    def case():
        with Responder("--stamp", *reflector_arguments) as responder:
            responder.wait_ready(str(STAMP_PORT))
            status, text, document = probe_both(
                "--count", "3", "--interval", "50", "--timeout", "1000",
                *probe_arguments, address)
            check(status == 0, f"status {status}: {text}")
            summary = document["summary"]
            check(summary["intact"] == 3 and summary["received"] == 3 and
                  summary["loss_percent"] == 0.0, f"{summary}")
            synchronized = document["synchronized"]
            for reply in document["replies"]:
                check(reply["reflector_seq"] == reply["seq"] and
                      reply["ttl"] == 64 and not reply["malformed"] and
                      reply["bytes"] == document["size"] and
                      reply["reflector_ptp"] ==
                      ("--ptp" in reflector_arguments), f"reply {reply}")
                check(0 <= reply["turnaround_ms"] and 0 <= reply["rtt_ms"] <
                      (1000 if SLOW else 100), f"reply {reply}")
                one_way = synchronized and reply["reflector_synchronized"]
                check((reply["forward_ms"] is not None) == one_way and
                      (reply["backward_ms"] is not None) == one_way,
                      f"one-way shown {reply['forward_ms']} while "
                      f"synchronised {synchronized}: {reply}")
            check(summary["rtt_ms"]["min"] <= summary["rtt_ms"]["avg"] <=
                  summary["rtt_ms"]["max"], f"{summary}")
            check(text.count(" refl_seq=") == 3 and
                  "round trip min/avg/max/mdev = " in text and
                  "turnaround min/avg/max/mdev = " in text, text)
            if not synchronized:
                check("one-way=unsynchronised" in text and
                      "one-way: not shown, as a clock is not synchronised"
                      in text, text)
    return case


def figures_from_the_stamps():
    """The probe's turnaround is T3 - T2 of the reflector's reply, to the
    microsecond, and its round trip plus that turnaround is T4 - T1: from
    the T1 it sent to a T4 after the relay passed the reply on."""
    with Responder("--stamp", "--port", str(UPSTREAM_PORT)) as responder:
        responder.wait_ready(str(UPSTREAM_PORT))
        relay = Relay(("127.0.0.1", STAMP_PORT),
                      upstream=("127.0.0.1", UPSTREAM_PORT))
        status, output, errors = probe("--json", "--count", "4",
                                       "--interval", "100", "127.0.0.1")
        check(status == 0 and errors == "", f"{status} {errors}{output}")
        document = json.loads(output)
        for reply in document["replies"]:
            data, relayed = relay.replies[reply["seq"]]
            t3, t2 = struct.unpack_from(">Q", data, 4)[0], \
                struct.unpack_from(">Q", data, 16)[0]
            t1 = struct.unpack_from(">Q", data, 28)[0]
            turnaround = (from_wire(t3, False) - from_wire(t2, False)) * 1e3
            check(abs(reply["turnaround_ms"] - turnaround) <= 0.0015,
                  f"turnaround {reply['turnaround_ms']} ms, the stamps say "
                  f"{turnaround:.4f} ms")
            t4 = from_wire(t1, False) + (reply["rtt_ms"] +
                                         reply["turnaround_ms"]) / 1e3
            check(relayed - 0.002 <= t4 <= relayed + (0.5 if SLOW else 0.05),
                  f"T4 {t4:.6f} against the relay's {relayed:.6f}")
            if document["synchronized"] and reply["forward_ms"] is not None:
                forward = (from_wire(t2, False) - from_wire(t1, False)) * 1e3
                check(abs(reply["forward_ms"] - forward) <= 0.0015,
                      f"forward {reply['forward_ms']}, stamps {forward}")


def loss_by_direction():
    """Packets 1 and 2 lost on the way there, the reply to 4 on the way
    back: a stateful reflector's numbering tells them apart, a stateless
    one's cannot."""
    for stateful in (True, False):
        arguments = ["--stateful"] if stateful else []
        with Responder("--stamp", "--port", str(UPSTREAM_PORT),
                       *arguments) as responder:
            responder.wait_ready(str(UPSTREAM_PORT))
            relay = Relay(("127.0.0.1", STAMP_PORT),
                          upstream=("127.0.0.1", UPSTREAM_PORT),
                          drop_forward={1, 2}, drop_backward={4})
            status, output, _ = probe("--json", "--count", "6", "--interval",
                                      "50", "--timeout", "500", "127.0.0.1")
            summary = json.loads(output)["summary"]
            check(status == 1 and summary["lost"] == 3 and
                  summary["lost_seq"] == [1, 2, 4] and
                  summary["loss_percent"] == 50.0, f"{summary}")
            if stateful:
                check(summary["stateful"] and summary["forward_loss"] == 2 and
                      summary["backward_loss"] == 1, f"{summary}")
            else:
                check(not summary["stateful"] and
                      summary["forward_loss"] is None, f"{summary}")
            relay.stop()
        with Responder("--stamp", "--port", str(UPSTREAM_PORT),
                       *arguments) as responder:
            responder.wait_ready(str(UPSTREAM_PORT))
            relay = Relay(("127.0.0.1", STAMP_PORT),
                  upstream=("127.0.0.1", UPSTREAM_PORT),
                  drop_forward={1, 2}, drop_backward={4})
            _, text, _ = probe("--count", "6", "--interval", "50",
                               "--timeout", "500", "127.0.0.1")
            expected = ("2 lost forward, 1 lost backward\n" if stateful else
                        "loss by direction: unknown, as the reflector "
                        "numbers as the sender does\n")
            check(expected in text and "seq=1 no reply in time\n" in text,
                  text)
            relay.stop()


def swap_times(data):
    return data[:4] + data[16:24] + data[12:16] + data[4:12] + data[24:]


def wrong_copy(data):
    return data[:35] + bytes([data[35] ^ 1]) + data[36:]


# How a reply is spoiled, and what the probe must say of it.
BROKEN = {
    "T3 before T2": (swap_times, "T3 before T2"),
    "a wrong copy of T1": (wrong_copy, "the copied sender's timestamp is "
                           "not the one sent"),
    "38 octets": (lambda data: data[:38], "no Ses-Sender TTL: shorter than 41 "
                  "octets"),
    "20 octets": (lambda data: data[:20], "too short for the reflector's "
                  "fields"),
}


def broken_formats():
    """A reflector that breaks the format: the probe says what is wrong
    with each reply, and fails."""
    for name, (spoil, words) in BROKEN.items():
        with Responder("--stamp", "--port", str(UPSTREAM_PORT)) as responder:
            responder.wait_ready(str(UPSTREAM_PORT))
            relay = Relay(("127.0.0.1", STAMP_PORT),
                          upstream=("127.0.0.1", UPSTREAM_PORT), spoil=spoil)
            status, text, document = probe_both(
                "--count", "2", "--interval", "50", "--timeout", "500",
                "127.0.0.1")
            check(status == 1, f"{name}: status {status}: {text}")
            check(text.count(f" MALFORMED: {words}\n") == 2, f"{name}: {text}")
            summary = document["summary"]
            check(summary["malformed"] == 2, f"{name}: {summary}")
            check(all(reply["malformed"] and reply["problem"] == words and
                      reply["rtt_ms"] is None
                      for reply in document["replies"]),
                  f"{name}: {document['replies']}")
            relay.stop()


def plain_echo():
    """The real echo responder, and an echo that answers at once: the
    packet comes back as sent, which no reflector does."""
    with Responder() as responder:
        responder.wait_ready()
        status, text, _ = probe("--port", "7", "--count", "1", "--timeout",
                                str(int((2.0 + LATE) * 1000)), "127.0.0.1")
        check(status == 1 and "MALFORMED: echoed unchanged: an echo, not a "
              "STAMP or TWAMP reflector\n" in text, f"{status}: {text}")
    Relay(("::1", STAMP_PORT), echo=True)
    status, text, document = probe_both("--count", "2", "--interval", "50",
                                        "--timeout", "500", "::1")
    check(status == 1 and document["summary"]["malformed"] == 2, text)


def json_members_as_documented():
    """Every member of the session-sender's JSON document, its replies and
    its summary is the manual's, and the manual names no other."""
    (document_members, reply_members, summary_members), trip_members = \
        documented_json_members(".Ss JSON of the session-sender")
    with Responder("--stamp", "--stateful") as responder:
        responder.wait_ready(str(STAMP_PORT))
        status, output, errors = probe("--json", "--count", "2", "--interval",
                                       "50", "--timeout", "500", "127.0.0.1")
    check(status == 0 and errors == "", f"{status} {errors!r}")
    document = json.loads(output)
    check(set(document) == document_members,
          f"document {sorted(document)}, manual {sorted(document_members)}")
    for reply in document["replies"]:
        check(set(reply) == reply_members,
              f"reply {sorted(reply)}, manual {sorted(reply_members)}")
    summary = document["summary"]
    check(set(summary) == summary_members,
          f"summary {sorted(summary)}, manual {sorted(summary_members)}")
    for name in ("rtt_ms", "turnaround_ms", "forward_ms", "backward_ms"):
        check(summary[name] is None or set(summary[name]) == trip_members,
              f"{name}: {summary[name]}, manual {sorted(trip_members)}")


cases = {f"every mode: {name}": every_mode(*row)
         for name, row in MODES.items()}
cases.update({
    "the figures are what the reflector's stamps imply":
        figures_from_the_stamps,
    "loss by direction from a stateful reflector": loss_by_direction,
    "a reflector that breaks the format": broken_formats,
    "a plain echo is no reflector": plain_echo,
    "JSON members as the manual lists them": json_members_as_documented,
})
run(cases)
