# SPDX-License-Identifier: ISC
"""zandrel-probe against the real responder and, where a peer must
misbehave in a way the responder never does (answer from another address,
stamp a known failure count), against a small echo written here: stamped
and unstamped replies, microsecond stamps, IPv6 literals and names, replies
from another address, late replies, and the command line. Every kind runs
as text and as JSON, and both must tell the same counts, which add up to
the datagrams sent.
"""

import json
import os
import re
import shlex
import socket
import struct
import subprocess
import threading
import time

from harness import (EARLY, EMULATOR, LATE, Responder, add_address, check,
                     run, sh)

PROBE = os.environ.get("ZANDREL_PROBE", "")
OUTCOMES = ("intact", "lost", "late", "corrupted", "unstamped",
            "other_address")


def probe(*arguments, timeout=60):
    result = subprocess.run(EMULATOR + [PROBE, *arguments],
                            capture_output=True, timeout=timeout)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def summary_line(summary):
    return (f"{summary['sent']} sent: {summary['intact']} intact, "
            f"{summary['lost']} lost, {summary['late']} late, "
            f"{summary['corrupted']} corrupted, {summary['unstamped']} "
            f"unstamped, {summary['other_address']} from another address")


def probe_both(*arguments, pause=0.0):
    """Runs the probe for text, then for JSON; both must end alike. Returns
    the status, the text and the JSON document."""
    status, text, errors = probe(*arguments)
    check(errors == "", f"standard error: {errors!r}")
    time.sleep(pause)
    json_status, output, errors = probe("--json", *arguments)
    check(errors == "", f"standard error: {errors!r}")
    check(json_status == status, f"status {json_status} with --json, "
          f"{status} without: {text}{output}")
    document = json.loads(output)
    summary = document["summary"]
    check(sum(summary[name] for name in OUTCOMES) == summary["sent"],
          f"counts do not add up: {summary}")
    check(len(document["replies"]) ==
          summary["sent"] - summary["lost"] + summary["duplicated"] +
          summary["strays"], f"replies and summary disagree: {output}")
    check(summary_line(summary) in text,
          f"text and JSON disagree:\n{text}{output}")
    return status, text, document


def expect_outcomes(document, **expected):
    summary = document["summary"]
    for name in OUTCOMES:
        check(summary[name] == expected.get(name, 0),
              f"{name}: {summary[name]}, expected {expected.get(name, 0)}: "
              f"{summary}")


REPLY_LINE = re.compile(r"seq=\d+ bytes=64 rtt=(0|[1-9]\d*)\.\d{3} ms "
                        r"resp_seq=\d+ recv=\d+ reply=\d+ hold=\d s")
SUMMARY_LINE = re.compile(r"^round trip min/median/max = "
                          r"(\d+\.\d{3})/(\d+\.\d{3})/(\d+\.\d{3}) ms$",
                          re.MULTILINE)


def reply_lines(text):
    return [line for line in text.splitlines() if line.startswith("seq=")]


class FakePeer:
    """An echo that answers each datagram at once, from `reply_from` when
    given, stamping TR-143 microsecond fields (a 1 s processing time and a
    failure count of `failures`) when asked. It serves at most `limit`
    datagrams or `lifetime` seconds."""

    def __init__(self, listen, reply_from=None, stamp_us=False, failures=0,
                 limit=20, lifetime=30.0):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(listen)
        self.out = self.sock
        if reply_from is not None:
            self.out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.out.bind(reply_from)
        self.stamp_us, self.failures = stamp_us, failures
        self.limit, self.deadline = limit, time.monotonic() + lifetime
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        self.sock.settimeout(0.2)
        sequence = 0
        for _ in range(self.limit):
            while time.monotonic() < self.deadline:
                try:
                    data, sender = self.sock.recvfrom(70000)
                    break
                except socket.timeout:
                    continue
            else:
                return
            if self.stamp_us and len(data) >= 20:
                received = int(time.time() * 1e6) & 0xffffffff
                fields = struct.pack(">IIII", sequence, received,
                                     (received + 1000000) & 0xffffffff,
                                     self.failures)
                data = data[:4] + fields + data[20:]
                sequence += 1
            self.out.sendto(data, sender)


def stamped():
    with Responder("--plus") as responder:
        responder.wait_ready()
        status, text, document = probe_both(
            "--plus", "--count", "2", "--interval", "1100", "127.0.0.1")
        check(status == 0, f"status {status}: {text}")
        expect_outcomes(document, intact=2)
        replies = document["replies"]
        # The JSON run follows the text run: the counter goes on from 2.
        check([reply["responder_seq"] for reply in replies] == [2, 3],
              f"responder sequence: {replies}")
        for reply in replies:
            check(reply["hold_s"] in (0, 1, 2) and not reply["unstamped"],
                  f"reply {reply}")
        lines = reply_lines(text)
        check(len(lines) == 2 and "resp_seq=1 " in lines[1], text)
        check(all(" hold=" in line and "UNSTAMPED" not in line
                  for line in lines), text)
        # Milliseconds with three decimals, as printf's "%.3f" wrote them.
        check(all(REPLY_LINE.fullmatch(line) for line in lines), text)
        check(SUMMARY_LINE.search(text) is not None, text)


def unstamped():
    with Responder() as responder:
        responder.wait_ready()
        status, text, document = probe_both(
            "--plus", "--count", "2", "--interval", "1100", "127.0.0.1")
        check(status == 1, f"status {status}: {text}")
        expect_outcomes(document, unstamped=2)
        for reply in document["replies"]:
            check(reply["unstamped"] and not reply["corrupted"],
                  f"reply {reply}")
        lines = reply_lines(text)
        check(len(lines) == 2 and all(line.endswith(" UNSTAMPED")
                                      for line in lines), text)


def check_microsecond_run(status, text, document, failures, exact):
    check(status == 0, f"status {status}: {text}")
    expect_outcomes(document, intact=2)
    check(document["plus_us"] is True, f"header {document}")
    for reply in document["replies"]:
        processing = reply["processing_us"]
        if exact:
            check(processing == 1000000, f"reply {reply}")
        else:
            check(1e6 * (1 - EARLY) <= processing <= 1e6 * (1 + LATE),
                  f"processing time {processing} us: {reply}")
        check(reply["reply_failures"] == failures, f"reply {reply}")
        check((reply["reply_time_us"] - reply["receive_time_us"]) %
              2 ** 32 == processing, f"reply {reply}")
    lines = reply_lines(text)
    check(len(lines) == 2 and all(f" failures={failures}" in line and
                                  " proc=" in line for line in lines), text)


def plus_us():
    with Responder("--plus-us") as responder:
        responder.wait_ready()
        check_microsecond_run(*probe_both(
            "--plus-us", "--count", "2", "--interval", "1100", "127.0.0.1"),
            failures=0, exact=False)


def plus_us_fake():
    FakePeer(("127.0.0.1", 7), stamp_us=True, failures=2)
    check_microsecond_run(*probe_both(
        "--plus-us", "--count", "2", "--interval", "100", "127.0.0.1"),
        failures=2, exact=True)


def ipv6():
    with Responder("--local", "::1") as responder:
        responder.wait_ready()
        status, text, document = probe_both("--count", "2", "--interval",
                                            "1100", "::1")
        check(status == 0, f"status {status}: {text}")
        expect_outcomes(document, intact=2)
        check(text.startswith("PROBE ::1 port 7: 2 datagrams"), text)
        check(document["address"] == "::1", f"header {document}")
        check(all(reply["from"] == "::1" for reply in document["replies"]),
              f"replies {document['replies']}")


def name_with_both_families():
    """A name that resolves to both families, from a hosts file of the
    case's own, so the resolver's answer does not depend on the machine."""
    add_address("192.0.2.1")
    add_address("2001:db8::1")
    with open("/var/hosts", "w") as hosts:
        hosts.write("192.0.2.1 gateway.test\n2001:db8::1 gateway.test\n")
    sh("mount --bind /var/hosts /etc/hosts")
    return "gateway.test"


def names():
    name = name_with_both_families()
    with Responder("--local", "::") as responder:
        responder.wait_ready()
        for flag, address in (("-6", "2001:db8::1"), ("-4", "192.0.2.1")):
            status, text, document = probe_both(flag, "--count", "1", name)
            check(status == 0, f"{flag}: status {status}: {text}")
            expect_outcomes(document, intact=1)
            check(text.startswith(f"PROBE {name} ({address}) port 7:"), text)
            check(document["host"] == name and document["address"] == address,
                  f"{flag}: header {document}")


def another_address():
    """A peer that answers from another address than the one probed, as a
    multi-address gateway does when it replies from the route's source."""
    add_address("192.0.2.1")
    add_address("192.0.2.2")
    FakePeer(("192.0.2.1", 7), reply_from=("192.0.2.2", 7))
    status, text, document = probe_both("--count", "2", "--interval", "100",
                                        "192.0.2.1")
    check(status == 1, f"status {status}: {text}")
    expect_outcomes(document, other_address=2)
    lines = reply_lines(text)
    check(len(lines) == 2 and all(
        line.endswith(" FROM ANOTHER ADDRESS 192.0.2.2 port 7")
        for line in lines), text)
    check("2 from another address (192.0.2.2 port 7)" in text, text)
    for reply in document["replies"]:
        check(reply["other_address"] and reply["from"] == "192.0.2.2" and
              reply["from_port"] == 7, f"reply {reply}")


def multi_address_responder():
    """The real responder on every address of a namespace with a second
    address on lo: the probe's verdict on where the reply came from is what
    a plain socket sees."""
    add_address("192.0.2.1")
    with Responder() as responder:
        responder.wait_ready()
        plain = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        plain.bind(("127.0.0.1", 0))
        plain.settimeout(1.0 + LATE + 1.0)
        plain.sendto(b"\0" * 20, ("192.0.2.1", 7))
        _, source = plain.recvfrom(100)
        status, text, document = probe_both(
            "--count", "1", "--bind", "127.0.0.1", "192.0.2.1")
        reply = document["replies"][0]
        check((reply["from"], reply["from_port"]) == source,
              f"probe saw {reply}, a plain socket {source}")
        if source == ("192.0.2.1", 7):
            check(status == 0, f"status {status}: {text}")
            expect_outcomes(document, intact=1)
        else:
            check(status == 1, f"status {status}: {text}")
            expect_outcomes(document, other_address=1)
            check(f"FROM ANOTHER ADDRESS {source[0]} port 7" in text, text)


def late():
    """Replies after a 500 ms timeout: the first two come while the probe
    still waits for the third and are late, the third is lost."""
    with Responder() as responder:
        responder.wait_ready()
        # The pause lets the responder answer the text run's last datagram
        # before the JSON run's first one arrives.
        status, text, document = probe_both(
            "--count", "3", "--interval", "1100", "--timeout", "500",
            "127.0.0.1", pause=1.0 + LATE)
        check(status == 1, f"status {status}: {text}")
        expect_outcomes(document, late=2, lost=1)
        check([reply["late"] for reply in document["replies"]] ==
              [True, True], f"replies {document['replies']}")
        lines = reply_lines(text)
        check(len(lines) == 2 and all(line.endswith(" LATE")
                                      for line in lines), text)
        check(document["summary"]["rtt_ms"] is None, "late replies "
              f"in the round trips: {document['summary']}")
        check("round trip: no reply in time" in text, text)


def refused_probe_loses_all():
    with Responder("--src", "127.0.0.2") as responder:
        responder.wait_ready()
        status, output, _ = probe("--count", "2", "--interval", "200",
                                  "--timeout", "2500", "--bind", "127.0.0.1",
                                  "127.0.0.1")
        check(status == 1, f"status {status}: {output}")
        check("2 sent: 0 intact, 2 lost," in output, output)
        status, output, _ = probe("--count", "1", "--bind", "127.0.0.2",
                                  "127.0.0.1")
        check(status == 0, f"accepted address: status {status}: {output}")


def help_and_exit_status():
    for flag in ("-h", "--help"):
        status, output, errors = probe(flag)
        check(status == 0 and errors == "", f"{flag}: {status} {errors!r}")
        check(output.startswith("usage: zandrel-probe ") and
              "--plus-us" in output, f"{flag}: {output!r}")
    for arguments in (["--size", "10", "--plus", "h"], ["--port", "x", "h"],
                      [], ["--frobnicate", "h"], ["-4", "-6", "h"]):
        status, output, errors = probe(*arguments)
        check(status == 2, f"{shlex.join(arguments)}: status {status}")
        check(errors.startswith("zandrel-probe: ") and
              "\nusage: zandrel-probe " in errors,
              f"{shlex.join(arguments)}: {errors!r}")
        check(output == "", f"{shlex.join(arguments)}: output {output!r}")
    # Targets that cannot be reached at all: no such name in this family,
    # a bind address of the wrong family or not here, no route.
    for arguments, message in (
            (["-4", "::1"], "cannot resolve ::1"),
            (["--bind", "::1", "127.0.0.1"], "bad bind address ::1"),
            (["--bind", "192.0.2.9", "127.0.0.1"], "cannot bind 192.0.2.9"),
            (["2001:db8::5"], "cannot reach 2001:db8::5")):
        status, output, errors = probe(*arguments)
        check(status == 2 and output == "" and
              errors == f"zandrel-probe: {message}\n",
              f"{shlex.join(arguments)}: {status} {output!r} {errors!r}")


def zone_name_too_long():
    """A zone longer than any interface name names none, also when its first
    15 characters name one: the probe does not resolve it."""
    name = "zandrel-zone-15"
    sh(f"ip link add {name} type veth peer name zandrel-peer")
    # The interface is down, so the whole name resolves but is not reached.
    _, _, errors = probe("--count", "1", f"fe80::1%{name}")
    check(errors == f"zandrel-probe: cannot reach fe80::1%{name}\n",
          f"whole name: {errors!r}")
    status, output, errors = probe("--count", "1", f"fe80::1%{name}x")
    check(status == 2 and output == "" and
          errors == f"zandrel-probe: cannot resolve fe80::1%{name}x\n",
          f"longer name: {status} {output!r} {errors!r}")


run({
    "stamped: a plus-mode responder passes": stamped,
    "unstamped: a responder without --plus fails": unstamped,
    "--plus-us: microsecond stamps and the failure count": plus_us,
    "--plus-us against a stamping echo: exact fields": plus_us_fake,
    "IPv6: a responder on ::1": ipv6,
    "a name of both families: -6 and -4 choose": names,
    "a reply from another address is shown, not lost": another_address,
    "multi-address namespace: the probe sees what a socket sees":
        multi_address_responder,
    "late replies are late, not lost": late,
    "a source filter refusing the probe: all lost": refused_probe_loses_all,
    "--help, bad command lines and unreachable targets": help_and_exit_status,
    "a zone too long for an interface name is not resolved":
        zone_name_too_long,
})
