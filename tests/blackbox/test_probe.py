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
import signal
import socket
import struct
import subprocess
import threading
import time

from harness import (EARLY, EMULATOR, LATE, Responder, add_address, check,
                     run, sh)
from manual import documented_json_members

PROBE = os.environ.get("ZANDREL_PROBE", "")
OUTCOMES = ("intact", "lost", "late", "early", "corrupted", "unstamped",
            "refused", "other_address")


def probe(*arguments, timeout=60):
    result = subprocess.run(EMULATOR + [PROBE, *arguments],
                            capture_output=True, timeout=timeout)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def summary_line(summary):
    return (f"{summary['sent']} sent, {summary['received']} received, "
            f"{summary['loss_percent']:.1f}% loss\n"
            f"{summary['intact']} intact, {summary['lost']} lost, "
            f"{summary['late']} late, {summary['early']} early, "
            f"{summary['corrupted']} corrupted, {summary['unstamped']} "
            f"unstamped, {summary['refused']} refused, "
            f"{summary['other_address']} from another address")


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
    check(summary["received"] ==
          summary["sent"] - summary["lost"] - summary["refused"] and
          round(100 * (summary["sent"] - summary["received"]) /
                summary["sent"], 1) == summary["loss_percent"],
          f"received and loss: {summary}")
    check(len(document["replies"]) ==
          summary["received"] + summary["duplicated"] + summary["strays"],
          f"replies and summary disagree: {output}")
    check(len(summary["lost_seq"]) == summary["lost"] and
          len(summary["refused_seq"]) == summary["refused"],
          f"sequence lists: {summary}")
    # Every datagram has its line: a reply, or none in time, or refused.
    answered = {reply["seq"] for reply in document["replies"]
                if reply["seq"] is not None}
    check(answered | set(summary["lost_seq"]) | set(summary["refused_seq"]) ==
          set(range(summary["sent"])), f"datagrams unaccounted: {output}")
    for sequence in summary["lost_seq"]:
        check(f"seq={sequence} no reply in time\n" in text, text)
    for sequence in summary["refused_seq"]:
        check(f"seq={sequence} REFUSED: port unreachable" in text, text)
    trips = summary["rtt_ms"]
    if trips is not None:
            # Each figure is rounded to the microsecond on its own.
        spread = trips["max"] - trips["min"] + 0.002
        check(trips["min"] <= trips["avg"] <= trips["max"] and
              0 <= trips["mdev"] <= spread and 0 <= trips["jitter"] <= spread,
              f"round trips: {trips}")
        check(SUMMARY_LINE.search(text) is not None, text)
    else:
        check("round trip: no reply in time\n" in text, text)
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
SUMMARY_LINE = re.compile(r"^round trip min/avg/max/mdev = "
                          r"(\d+\.\d{3})/(\d+\.\d{3})/(\d+\.\d{3})/"
                          r"(\d+\.\d{3}) ms, jitter (\d+\.\d{3}) ms$",
                          re.MULTILINE)


def reply_lines(text):
    return [line for line in text.splitlines()
            if line.startswith("seq=") and " bytes=" in line]


class FakePeer:
    """An echo that answers each datagram at once, from `reply_from` when
    given, stamping TR-143 microsecond fields (a 1 s processing time and a
    failure count of `failures`) when asked, sending each reply again
    `duplicate_after` seconds later and a stray datagram before each reply
    when asked. It serves at most `limit` datagrams or `lifetime` seconds."""

    def __init__(self, listen, reply_from=None, stamp_us=False, failures=0,
                 limit=20, lifetime=30.0, duplicate_after=None, stray=False):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(listen)
        self.out = self.sock
        if reply_from is not None:
            self.out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.out.bind(reply_from)
        self.stamp_us, self.failures = stamp_us, failures
        self.duplicate_after, self.stray = duplicate_after, stray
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
            if self.stray:
                self.out.sendto(b"\xff\xff\xff\xfe" + data[4:], sender)
            self.out.sendto(data, sender)
            if self.duplicate_after is not None:
                threading.Timer(self.duplicate_after, self.out.sendto,
                                (data, sender)).start()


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
        check("2 sent, 0 received, 100.0% loss\n0 intact, 2 lost," in output
              and "seq=0 no reply in time\nseq=1 no reply in time\n" in output,
              output)
        status, output, _ = probe("--count", "1", "--bind", "127.0.0.2",
                                  "127.0.0.1")
        check(status == 0, f"accepted address: status {status}: {output}")


def help_and_exit_status():
    for flag in ("-h", "--help"):
        status, output, errors = probe(flag)
        check(status == 0 and errors == "", f"{flag}: {status} {errors!r}")
        check(output.startswith("usage: zandrel-probe "), f"{flag}: {output!r}")
        usage, _, explained = output.partition("\n\n")
        # The full help: every option of the synopsis has its own line.
        for option in sorted(set(re.findall(r"--[a-z-]+|-[46h]\b", usage))):
            check(re.search(rf"^  (-[46h], )?{option}\b", explained,
                            re.MULTILINE) is not None,
                  f"{flag}: {option} not explained: {output}")
    # Each refusal names the argument, its value and what is allowed.
    for arguments, message in (
            (["--size", "10", "--plus", "h"],
             "--size 10: must be at least 20 in plus mode"),
            (["--port", "x", "h"], "--port x: must be a port from 1 to 65535"),
            (["--count", "10001", "h"],
             "--count 10001: must be a whole number from 1 to 10000"),
            (["h", "--timeout"],
             "--timeout (no value): must be whole milliseconds from 1 to "
             "3600000"),
            ([], "HOST: missing: name the target"),
            (["--frobnicate", "h"], "--frobnicate: unknown option (see --help)"),
            (["-4", "-6", "h"], "-6: -4 and -6 exclude each other"),
            (["--stamp", "--size", "40", "h"],
             "--size 40: must be at least 44 with --stamp, the STAMP base "
             "packet")):
        status, output, errors = probe(*arguments)
        check(status == 2, f"{shlex.join(arguments)}: status {status}")
        check(errors.startswith(f"zandrel-probe: {message}\nusage: "
                                "zandrel-probe "),
              f"{shlex.join(arguments)}: {errors!r}")
        check(output == "", f"{shlex.join(arguments)}: output {output!r}")
    # Targets that cannot be reached at all: no such name in this family,
    # a bind address of the wrong family or not here, no route.
    for arguments, message in (
            (["-4", "::1"], "cannot resolve ::1"),
            (["--bind", "::1", "127.0.0.1"], "--bind ::1: must be a numeric "
             "IPv4 address, as the target 127.0.0.1 is"),
            (["--bind", "127.0.0.1", "::1"], "--bind 127.0.0.1: must be a "
             "numeric IPv6 address, as the target ::1 is"),
            (["--bind", "192.0.2.9", "127.0.0.1"], "cannot bind 192.0.2.9"),
            (["2001:db8::5"], "cannot reach 2001:db8::5")):
        status, output, errors = probe(*arguments)
        check(status == 2 and output == "" and
              errors == f"zandrel-probe: {message}\n",
              f"{shlex.join(arguments)}: {status} {output!r} {errors!r}")


def queued_replies():
    """Eight datagrams at 500 ms, faster than the hold: the responder
    answers one a second, and the probe, having said so at the start,
    waits for each, so all eight are intact."""
    with Responder() as responder:
        responder.wait_ready()
        status, text, errors = probe("--count", "8", "--interval", "500",
                                     "127.0.0.1")
        check(status == 0 and errors == "", f"status {status}: {text}{errors}")
        check(text.splitlines()[1].startswith(
            "note: sent faster than the responder's one-second hold"), text)
        check("8 sent, 8 received, 0.0% loss\n8 intact," in text, text)
        trips = [float(trip) for trip in re.findall(r" rtt=([\d.]+) ms", text)]
        # The queue grows by half a second a datagram.
        check(len(trips) == 8 and trips[-1] - trips[0] > 3000, f"{trips}")


def instant_echo_is_early():
    """An echo without the hold answers at once: early, and the run fails,
    unless --no-hold says the target answers at once; --quiet keeps the
    summary alone."""
    FakePeer(("127.0.0.1", 7), limit=12)
    status, text, document = probe_both("--count", "2", "--interval", "100",
                                        "--timeout", "500", "127.0.0.1")
    check(status == 1, f"status {status}: {text}")
    expect_outcomes(document, early=2)
    check(all(reply["early"] for reply in document["replies"]), f"{document}")
    lines = reply_lines(text)
    check(len(lines) == 2 and all(line.endswith(" EARLY") for line in lines),
          text)
    status, text, document = probe_both("--no-hold", "--count", "2",
                                        "--interval", "100", "--timeout",
                                        "500", "127.0.0.1")
    check(status == 0, f"status {status}: {text}")
    expect_outcomes(document, intact=2)
    status, text, _ = probe("--quiet", "--no-hold", "--count", "2",
                            "--interval", "100", "--timeout", "500",
                            "127.0.0.1")
    check(status == 0 and reply_lines(text) == [] and
          "2 sent, 2 received, 0.0% loss\n" in text, text)


def late_duplicates_counted():
    """Each reply comes again 300 ms later: the duplicate of the last
    datagram too is counted, as the probe waits out its time-out."""
    FakePeer(("127.0.0.1", 7), duplicate_after=0.3, stray=True)
    status, text, document = probe_both("--no-hold", "--count", "2",
                                        "--interval", "100", "--timeout",
                                        "1000", "127.0.0.1")
    check(status == 0, f"status {status}: {text}")
    summary = document["summary"]
    check(summary["duplicated"] == 2 and summary["strays"] == 2, f"{summary}")
    check(text.count(" DUPLICATE\n") == 2, text)
    check(text.count("reply of 64 bytes from no datagram sent\n") == 2, text)
    strays = [reply for reply in document["replies"] if reply["stray"]]
    check(len(strays) == 2 and all(reply["seq"] is None and
                                   reply["rtt_ms"] is None
                                   for reply in strays), f"{strays}")


def refused():
    """Nothing listens on the port: the ICMP port unreachable says so, for
    each datagram, in either family."""
    for host in ("127.0.0.1", "::1"):
        status, text, document = probe_both(
            "--count", "2", "--interval", "100", "--timeout", "500",
            "--port", "9", host)
        check(status == 1, f"{host}: status {status}: {text}")
        expect_outcomes(document, refused=2)
        check(document["summary"]["refused_seq"] == [0, 1], f"{document}")


def udp_sent():
    """Datagrams sent from this case's network namespace so far."""
    with open("/proc/net/snmp") as snmp:
        names, values = [line.split() for line in snmp
                         if line.startswith("Udp:")][:2]
    return int(values[names.index("OutDatagrams")])


def wait_sent(count, timeout):
    """Waits until count datagrams have left this namespace in all."""
    deadline = time.monotonic() + timeout
    while udp_sent() < count:
        check(time.monotonic() < deadline,
              f"{udp_sent()} datagrams sent in {timeout} s, awaited {count}")
        time.sleep(0.01)


def interrupted():
    """SIGINT or SIGTERM prints the summary so far, as text or JSON, with
    the status of a run that ended there: 0 once the one datagram sent came
    back, 1 while it is still awaited."""
    with Responder() as responder:
        responder.wait_ready()
        for stop, extra, expected in ((signal.SIGINT, [], 0),
                                      (signal.SIGTERM, ["--json"], 0),
                                      (signal.SIGINT, ["--json"], 1)):
            before = udp_sent()
            process = subprocess.Popen(
                EMULATOR + [PROBE, *extra, "--count", "3", "--interval",
                            "6000", "127.0.0.1"],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            # Stopped once its datagram is out: at once, while the responder
            # still holds it, or once the reply is out too and the probe has
            # had a moment to take it in. A probe slow to start under an
            # emulator on a busy machine is waited for.
            wait_sent(before + 2 - expected, 10.0 + LATE)
            if expected == 0:
                time.sleep(0.5 if EMULATOR else 0.1)
            process.send_signal(stop)
            output, errors = process.communicate(timeout=10)
            output = output.decode()
            check(process.returncode == expected and errors == b"",
                  f"{stop!r}: status {process.returncode}: {output}{errors}")
            if extra:
                summary = json.loads(output)["summary"]
                check(summary["interrupted"] and summary["sent"] == 1 and
                      summary["intact"] == 1 - expected and
                      summary["lost"] == expected, f"{summary}")
            else:
                check(" port 7 (interrupted) ---\n1 sent, 1 received, 0.0% "
                      "loss\n1 intact," in output, output)
            # The responder answers the datagram still awaited before the
            # next round's first arrives.
            time.sleep(1.0 + LATE)


def json_members_as_documented():
    """Every member of the JSON document, its replies (strays and both plus
    modes among them) and its summary is the manual's, and every member the
    manual names is there in one of the runs."""
    (document_members, reply_members, summary_members), rtt_members = \
        documented_json_members()
    FakePeer(("127.0.0.1", 7), stamp_us=True, stray=True, limit=4)
    documents = [probe("--json", "--plus-us", "--count", "2", "--interval",
                       "100", "127.0.0.1")]
    sh("ip addr add 192.0.2.1/32 dev lo")
    with Responder("--plus", "--local", "192.0.2.1") as responder:
        responder.wait_ready()
        documents.append(probe("--json", "--plus", "--count", "1",
                               "192.0.2.1"))
    seen = set()
    for status, output, errors in documents:
        check(errors == "", f"standard error: {errors!r}")
        document = json.loads(output)
        check(set(document) == document_members,
              f"document members {sorted(document)}, manual "
              f"{sorted(document_members)}")
        check(set(document["summary"]) == summary_members,
              f"summary members {sorted(document['summary'])}, manual "
              f"{sorted(summary_members)}")
        check(set(document["summary"]["rtt_ms"]) == rtt_members,
              f"rtt_ms members {document['summary']['rtt_ms']}, manual "
              f"{sorted(rtt_members)}")
        for reply in document["replies"]:
            check(set(reply) <= reply_members,
                  f"undocumented: {sorted(set(reply) - reply_members)}")
            seen.update(reply)
    check(seen == reply_members, "documented but never seen: "
          f"{sorted(reply_members - seen)}")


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
    "8 datagrams at 500 ms: queued at the responder, all intact":
        queued_replies,
    "an instant echo is early unless --no-hold; --quiet": instant_echo_is_early,
    "a duplicate of the last datagram is counted; strays": late_duplicates_counted,
    "a closed port is refused, not lost, in both families": refused,
    "SIGINT and SIGTERM print the summary so far": interrupted,
    "JSON members as the manual lists them": json_members_as_documented,
    "a zone too long for an interface name is not resolved":
        zone_name_too_long,
})
