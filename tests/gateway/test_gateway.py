# SPDX-License-Identifier: ISC
"""The target binaries on a real kernel of their CPU family (each of
targets/families.ini), over a virtual wire: what
qemu-user cannot show, since it hands every system call to the host's
kernel. Each group boots one guest for one build and runs its cases one
after another, one responder configuration each; the groups run side by
side, each guest on a wire of its own. The arrival stamps are the guest
kernel's SO_TIMESTAMPNS, the reply source its IP_PKTINFO and IPV6_PKTINFO,
the group on the big-endian MIPS kernel without the 32-bit time calls shows
that the hold still lasts its second there, and the groups on a big-endian
MIPS kernel made to answer as a 4.x one show every behaviour where the 64-bit
time calls and options are refused.

Set by the runner (run.sh): ZANDREL_GATEWAY_FAMILY, ZANDREL_GATEWAY_KERNELS
(the folder with vmlinux-time32, and for mips vmlinux-time64),
ZANDREL_GATEWAY_INITRAMFS, and
ZANDREL_GATEWAY_BUILDS (build names, each at /bin/zandrel.NAME in the guest).
"""

import calendar
import json
import os
import select
import signal
import socket
import struct
import sys
import time
import traceback

import harness
from harness import (Client, Failure, check, check_hold, check_paced_burst,
                     report_times, send_spaced)
from guest import (BOOT_TIMEOUT, GUEST4, GUEST6, HOST4, HOST6,
                   OTHER_HOST4, OTHER_HOST6, SECOND_GUEST4, SECOND_GUEST6,
                   Guest, GuestResponder, private_wire)

# The wire and the emulated card add milliseconds to each hold, and many
# guests share two cores.
harness.LATE = 0.9
LATE = harness.LATE
CLOSE = 0.005  # how near a kernel arrival stamp must be to its send time
# How far a guest's arrival time may trail the host's send: the console's
# clock setting and the emulated wire on a host whose two cores serve many
# guests. The spacing of a burst's stamps carries neither.
WIRE = 0.25
GROUP_TIMEOUT = 600  # seconds, boot included
MICROS = 1_000_000
Y2039 = calendar.timegm((2039, 6, 1, 0, 0, 0))


def to4(address=GUEST4):
    return (address, 7)


def to6(address=GUEST6):
    return (address, 7, 0, 0)


def sizes_hold_burst_report(guest, binary):
    """Sizes 0 to 65507 come back after the hold, cut to their first 1024
    bytes; a burst of five is paced; the report holds three lines."""
    with GuestResponder(guest, binary) as responder:
        responder.wait_ready()
        client = Client(HOST4)
        counted = 0
        before = time.time() + guest.clock_offset
        for size in (0, 1, 1024, 1500, 65507):
            data = os.urandom(size)
            check(client.echo(data, to4()) == data[:1024],
                  f"{size} bytes: not the first 1024 back")
            counted += min(size, 1024) + 8
        check_paced_burst(client, 5, to4(), timeout=2.0 + LATE)
        after = time.time() + guest.clock_offset
        responder.wait_report([10, 10, counted + 5 * 28, counted + 5 * 28])
        first, latest = report_times(responder.report())
        slack = CLOSE + guest.clock_error
        check(before - slack <= first <= latest <= after + slack,
              f"report times {first}, {latest} not within the run "
              f"{before}..{after}")


def loop_guard_and_source_filter(guest, binary):
    """Senders on the echo, daytime, chargen and time ports are counted and
    never answered; --src answers its address only."""
    with GuestResponder(guest, binary) as responder:
        responder.wait_ready()
        services = [Client(HOST4, port) for port in (7, 13, 19, 37)]
        for client in services:
            client.send(b"loop?", to4())
        time.sleep(1.0 + LATE + 0.3)
        for client in services:
            client.expect_silence(0.01)
        responder.wait_report([4, 0, 52, 0])
        check(Client(HOST4).echo(b"ok", to4()) == b"ok",
              "ordinary port not answered")
        responder.wait_report([5, 1, 62, 10])
    with GuestResponder(guest, binary, "--src", HOST4) as responder:
        responder.wait_ready()
        stranger = Client(OTHER_HOST4)
        stranger.send(b"x" * 100, to4())
        stranger.expect_silence(1.0 + LATE + 0.3)
        responder.wait_report([1, 0, 108, 0])
        check(Client(HOST4).echo(b"y" * 100, to4()) == b"y" * 100,
              "the --src address not answered")
        responder.wait_report([2, 1, 216, 108])


def plus_stamps(mode):
    """Sequence numbers count up, reply - receive is the hold, the receive
    stamp is the send time on the guest's clock, other bytes untouched."""
    def case(guest, binary):
        with GuestResponder(guest, binary, mode) as responder:
            responder.wait_ready()
            client = Client(HOST4)
            for sequence in range(3):
                data = os.urandom(64)
                sent = time.time() + guest.clock_offset
                reply = client.echo(data, to4())
                check(len(reply) == 64, f"length {len(reply)}")
                check_plus_fields(mode, data, reply, sequence, sent,
                                  guest.clock_error + WIRE)
    return case


def check_plus_fields(mode, data, reply, sequence, sent, slack):
    seen, received, replied = struct.unpack(">III", reply[4:16])
    check(seen == sequence, f"sequence {seen}, expected {sequence}")
    if mode == "--plus":
        check(reply[:4] == data[:4] and reply[16:] == data[16:],
              "bytes outside the stamps changed")
        window = {int(sent - slack) & 0xffffffff,
                  int(sent + slack) & 0xffffffff}
        check(received in window, f"receive stamp {received}, sent in "
              f"{sorted(window)}")
        check((replied - received) % 2 ** 32 in (1, 2),
              f"reply stamp {replied}, receive stamp {received}")
    else:
        check(reply[:4] == data[:4] and reply[20:] == data[20:],
              "bytes outside the fields changed")
        expected = int(sent * MICROS) & 0xffffffff
        off = (received - expected + 2 ** 31) % 2 ** 32 - 2 ** 31
        check(abs(off) <= slack * MICROS,
              f"receive stamp {received} is {off} us off {expected}")
        held = (replied - received) % 2 ** 32
        check(MICROS - 1000 <= held <= MICROS + LATE * MICROS,
              f"reply - receive is {held} us")
        failures = struct.unpack(">I", reply[16:20])[0]
        check(failures == 0, f"failure count {failures}")


def queued_arrivals(mode):
    """Three datagrams sent 300 ms apart queue behind each other's holds,
    yet each carries its kernel arrival time, not the time it left the
    queue: the stamps and the report's first and latest lines are spaced as
    the sends were, within 5 ms, and near the send times on the guest's
    clock."""
    gap = 0.3

    def case(guest, binary):
        # The emulated processor may stall for some milliseconds between two
        # frames while other guests share the host's cores, which moves a
        # correct stamp off its send time. Such a stall is rare; a stamp
        # taken when the datagram left the queue is a second off every
        # time. So the burst gets three tries to show the spacing.
        for _ in range(3):
            spaced = burst(guest, binary)
            if spaced is None:
                return
        check(False, spaced)

    def burst(guest, binary):
        """None when the stamps are spaced as the sends, else why not."""
        with GuestResponder(guest, binary, mode) as responder:
            responder.wait_ready()
            guest.measure_clock()
            client = Client(HOST4)
            sent, replies = send_spaced(client, gap, to=to4(),
                                        clock_offset=guest.clock_offset)
            # Absolute times carry the console's clock setting and the wire's
            # delay on a busy host; the spacing carries neither.
            slack = WIRE + guest.clock_error
            offsets = []
            for index, (data, _, _) in enumerate(replies):
                received = struct.unpack(">I", data[8:12])[0]
                if mode == "--plus-us":
                    expected = int(sent[index] * MICROS) & 0xffffffff
                    off = (received - expected + 2 ** 31) % 2 ** 32 - 2 ** 31
                    check(abs(off) <= slack * MICROS,
                          f"datagram {index}: receive stamp {off} us off")
                    offsets.append(off)
                else:
                    window = {int(sent[index] - slack),
                              int(sent[index] + slack)}
                    check(received in window,
                          f"datagram {index}: receive stamp {received}, "
                          f"sent in {sorted(window)}")
            # With the offset they share taken out (the clock setting, the
            # wire's usual delay), each stamp is its send time within 5 ms.
            spaced = None
            if offsets:
                common = sorted(offsets)[1]
                if not all(abs(off - common) <= CLOSE * MICROS
                           for off in offsets):
                    spaced = (f"receive stamps {offsets} us off the sends: "
                              "not spaced as the sends")
            check_hold(replies[1][2] - replies[0][2], "second reply")
            check_hold(replies[2][2] - replies[1][2], "third reply")
            responder.wait_report([3, 3, 3 * 40, 3 * 40])
            first, latest = report_times(responder.report())
            for name, moment, expected in (("first", first, sent[0]),
                                           ("latest", latest, sent[2])):
                check(abs(moment - expected) <= slack,
                      f"{name} arrival {moment - expected:+.4f} s off")
            # Each within 5 ms of the offset they share.
            spacing = (latest - first) - (sent[2] - sent[0])
            if spaced is None and abs(spacing) > 2 * CLOSE:
                spaced = (f"first and latest arrivals {spacing:+.4f} s off "
                          "the sends' spacing")
            return spaced
    return case


def reply_sources(guest, binary):
    """With two guest addresses the reply leaves from the one asked, so a
    connected client gets it; a broadcast to the subnet is answered from
    the guest's own address."""
    for arguments, pairs in (
            ([], [(HOST4, GUEST4), (HOST4, SECOND_GUEST4)]),
            (["--local", "::"], [(HOST4, GUEST4), (HOST4, SECOND_GUEST4),
                                 (HOST6, GUEST6), (HOST6, SECOND_GUEST6)])):
        with GuestResponder(guest, binary, *arguments) as responder:
            responder.wait_ready()
            for sender, asked in pairs:
                connected = Client(sender)
                connected.sock.connect((asked, 7))
                check(connected.echo(b"where from?", (asked, 7)) ==
                      b"where from?", f"{arguments} {asked}: connected "
                      "client got no reply or other bytes")
                unconnected = Client(sender)
                unconnected.send(b"from?", (asked, 7))
                reply = unconnected.receive(2.0 + LATE)
                check(reply is not None, f"{arguments} {asked}: no reply")
                check(reply[1][:2] == (asked, 7),
                      f"{arguments}: reply from {reply[1][:2]}, "
                      f"expected {(asked, 7)}")
            if not arguments:
                client = Client(HOST4)
                client.sock.setsockopt(socket.SOL_SOCKET,
                                       socket.SO_BROADCAST, 1)
                client.send(b"anyone?", ("192.0.2.255", 7))
                reply = client.receive(2.0 + LATE)
                check(reply is not None, "no reply to a broadcast")
                check(reply[1] == (GUEST4, 7),
                      f"broadcast answered from {reply[1]}")


ANSWERED, REFUSED, UNSEEN = "answered", "refused", "unseen"
DUAL_STACK = [
    (["--local", "::"], [(HOST4, to4(), ANSWERED), (HOST6, to6(), ANSWERED)]),
    (["--local", "::", "--src", HOST6],
     [(HOST4, to4(), REFUSED), (HOST6, to6(), ANSWERED),
      (OTHER_HOST6, to6(), REFUSED)]),
    (["--local", "::", "--src", HOST4],
     [(HOST6, to6(), REFUSED), (OTHER_HOST4, to4(), REFUSED),
      (HOST4, to4(), ANSWERED)]),
    (["--local", GUEST6], [(HOST6, to6(), ANSWERED),
                           (HOST6, to6(SECOND_GUEST6), UNSEEN),
                           (HOST4, to4(), UNSEEN)]),
]


def dual_stack(guest, binary):
    """--local :: answers both families on one socket; --src compares the
    address only, an IPv4 filter matching the v4-mapped sender; an IPv6
    --local binds that address only."""
    for arguments, exchanges in DUAL_STACK:
        with GuestResponder(guest, binary, *arguments) as responder:
            responder.wait_ready()
            counts = [0, 0, 0, 0]
            for size, (sender, to, outcome) in enumerate(exchanges, 10):
                client = Client(sender)
                data = os.urandom(size)
                where = f"{arguments}: {sender} to {to[0]}"
                if outcome == ANSWERED:
                    check(client.echo(data, to) == data, f"{where}: differs")
                    counts = [counts[0] + 1, counts[1] + 1,
                              counts[2] + size + 8, counts[3] + size + 8]
                else:
                    client.send(data, to)
                    client.expect_silence(1.0 + LATE + 0.3)
                if outcome == REFUSED:
                    counts = [counts[0] + 1, counts[1], counts[2] + size + 8,
                              counts[3]]
                responder.wait_report(counts)


def interfaces(guest, binary):
    """--interface eth0 answers on the wire; bound to lo it never sees what
    comes in on eth0."""
    with GuestResponder(guest, binary, "--interface", "eth0") as responder:
        responder.wait_ready()
        check(Client(HOST4).echo(b"on eth0", to4()) == b"on eth0",
              "--interface eth0: reply differs")
    with GuestResponder(guest, binary, "--interface", "lo") as responder:
        responder.wait_ready()
        client = Client(HOST4)
        client.send(b"on eth0", to4())
        client.expect_silence(1.0 + LATE + 0.3)
        # The report made empty at the start stays empty.
        try:
            report = responder.report()
        except Failure:
            report = None
        check(not report, f"datagram on eth0 was taken: {report!r}")


def year_2039(guest, binary):
    """With the wall clock past the signed 32-bit second, the stamps carry
    its low 32 bits and the report's time lines read 2039."""
    guest.set_clock(Y2039 - time.time())
    check(guest.clock_offset > Y2039 - time.time() - 60,
          f"guest clock not in 2039: offset {guest.clock_offset}")
    for mode in ("--plus", "--plus-us"):
        with GuestResponder(guest, binary, mode) as responder:
            responder.wait_ready()
            client = Client(HOST4)
            data = os.urandom(32)
            sent = time.time() + guest.clock_offset
            reply = client.echo(data, to4())
            check_plus_fields(mode, data, reply, 0, sent,
                              guest.clock_error + WIRE)
            responder.wait_report([1, 1, 40, 40])
            for text in responder.report().split(b"\n")[:2]:
                check(text.startswith(b"2039-06-01T00:"),
                      f"report time {text!r}")
            first, _ = report_times(responder.report())
            check(abs(first - sent) <= guest.clock_error + WIRE,
                  f"first arrival {first - sent:+.3f} s off")


def hold_without_32bit_time(guest, binary):
    """On a kernel without the 32-bit time calls the hold still lasts its
    second, alone and in a paced burst, in plain and microsecond modes."""
    with GuestResponder(guest, binary) as responder:
        responder.wait_ready()
        client = Client(HOST4)
        check(client.echo(b"held?", to4()) == b"held?", "reply differs")
        check_paced_burst(client, 5, to4(), timeout=2.0 + LATE)
    with GuestResponder(guest, binary, "--plus-us") as responder:
        responder.wait_ready()
        data = bytes(32)
        sent = time.time() + guest.clock_offset
        reply = Client(HOST4).echo(data, to4())
        check_plus_fields("--plus-us", data, reply, 0, sent,
                          guest.clock_error + WIRE)


def least_privilege(guest, binary):
    """Started by root with --user, it binds port 7 and then runs as that
    user alone, no group, no capability, its calls confined by the MIPS
    kernel's seccomp filter, and still answers and reports; the hold, which
    the filter must let through, still lasts its second."""
    # Anyone may create the report, as where /var is a link to /tmp.
    guest.command("chmod /var 1777")
    with GuestResponder(guest, binary, "--user", "zandrel") as responder:
        responder.wait_ready()
        status = responder.status()
        for name, expected in (("Uid", "998\t998\t998\t998"),
                               ("Gid", "998\t998\t998\t998"),
                               ("Groups", ""), ("CapEff", "0" * 16),
                               ("CapPrm", "0" * 16), ("Seccomp", "2")):
            check(status.get(name) == expected,
                  f"{name}: {status.get(name)!r}, expected {expected!r}")
        client = Client(HOST4)
        check(client.echo(b"u" * 12, to4()) == b"u" * 12, "not answered")
        check_paced_burst(client, 2, to4(), timeout=2.0 + LATE)
        responder.wait_report([3, 3, 20 + 2 * 28, 20 + 2 * 28])
        check(guest.exit is None, f"it ended: {guest.exit}")


def probe_in_guest(guest, binary):
    """The static probe on the kernel without floating-point support, as
    the static responder is: its help, then two stamped replies of the
    guest's responder over the guest's loopback, as text and as JSON, then
    the static reflector's replies to the probe's session-sender."""
    probe = binary.replace("/zandrel.", "/zandrel-probe.")

    def run(*arguments):
        end, _, output = guest.command(
            " ".join(["wait", probe, *arguments]), timeout=90).rpartition(" ")
        return end, bytes.fromhex(output).decode(errors="replace")

    end, output = run("--help")
    check(end == "exit 0" and output.startswith("usage: zandrel-probe"),
          f"--help: {end}, {output!r}")
    with GuestResponder(guest, binary, "--plus") as responder:
        responder.wait_ready()
        end, output = run("--plus", "--count", "2", "--interval", "1100",
                          "127.0.0.1")
        check(end == "exit 0", f"probe: {end}, {output!r}")
        check(output.count(" hold=") == 2 and "rtt" in output,
              f"probe output {output!r}")
        end, output = run("--json", "--plus", "--count", "2", "--interval",
                          "1100", "127.0.0.1")
        check(end == "exit 0", f"probe --json: {end}, {output!r}")
        summary = json.loads(output)["summary"]
        check(summary["intact"] == 2 and summary["rtt_ms"] is not None,
              f"summary {summary}")
    # The reflector answers the session-sender at once, over the guest's
    # loopback; the summary alone fits the answer's line.
    with GuestResponder(guest, binary, "--stamp") as reflector:
        reflector.wait_ready("862")
        end, output = run("--stamp", "--quiet", "--count", "3", "--interval",
                          "100", "--timeout", "1000", "127.0.0.1")
        check(end == "exit 0", f"probe --stamp: {end}, {output!r}")
        check("3 sent, 3 received, 0.0% loss\n3 intact, 0 lost," in output
              and "\nturnaround min/avg/max/mdev = " in output,
              f"probe --stamp output {output!r}")


# group name -> (kernel, cases); one guest per group and build. "KERNEL as
# VERSION" boots KERNEL with its init imitating that version (see init.c).
GROUPS = {
    "echo": ("time32", {
        "sizes, hold, paced burst, report": sizes_hold_burst_report,
        "loop guard and --src": loop_guard_and_source_filter,
    }),
    "plus": ("time32", {
        "--plus stamps": plus_stamps("--plus"),
        "--plus-us stamps": plus_stamps("--plus-us"),
        "--plus queued burst carries arrival times": queued_arrivals("--plus"),
        "--plus-us queued burst carries arrival times":
            queued_arrivals("--plus-us"),
    }),
    "addresses": ("time32", {
        "reply source and broadcast": reply_sources,
        "--interface eth0 answers, lo does not": interfaces,
    }),
    "dual stack": ("time32", {"IPv6 and dual stack, --src": dual_stack}),
    "2039": ("time32", {"stamps and report past 2038": year_2039}),
    "least privilege": ("time32", {"--user and Seccomp: 2": least_privilege}),
    "no 32-bit time": ("time64", {
        "the hold lasts its second": hold_without_32bit_time,
        "--user and Seccomp: 2": least_privilege,
    }),
    # The kernel with the 32-bit time calls, its init's filter refusing what
    # came with 5.1 and later: many vendor gateways run such a kernel.
    "4.x kernel": ("time32 as 4.x", {
        "sizes, hold, paced burst, report": sizes_hold_burst_report,
        "loop guard and --src": loop_guard_and_source_filter,
        "--user and Seccomp: 2": least_privilege,
    }),
    "4.x kernel stamps": ("time32 as 4.x", {
        "--plus stamps": plus_stamps("--plus"),
        "--plus-us stamps": plus_stamps("--plus-us"),
        "--plus queued burst carries arrival times": queued_arrivals("--plus"),
        "--plus-us queued burst carries arrival times":
            queued_arrivals("--plus-us"),
    }),
    "probe": ("time32", {"the static probe in the guest": probe_in_guest}),
}
# Debian's glibc for MIPS is hard-float, and its start-up runs FP
# instructions: that build boots the kernels with the FPU emulator.
KERNEL_VARIANT = {"glibc": "-fp"}
# Groups that only some builds have: the glibc build has no probe in the
# guest.
ONLY_IN = {"probe": ("musl",)}


class TimedOut(Exception):
    pass


def _timed_out(*_):
    raise TimedOut(f"group still running after {GROUP_TIMEOUT} s")


def run_group(build, group, kernel, cases, barrier):
    """Boots one guest and runs the cases in it; returns how many failed."""
    signal.signal(signal.SIGALRM, _timed_out)
    signal.alarm(GROUP_TIMEOUT)
    binary = f"/bin/zandrel.{build}"
    failed = 0
    try:
        private_wire()
        folder = os.environ["ZANDREL_GATEWAY_KERNELS"]
        kernel, _, imitate = kernel.partition(" as ")
        variant = KERNEL_VARIANT.get(build, "")
        with Guest(os.path.join(folder, f"vmlinux-{kernel}{variant}"),
                   os.environ["ZANDREL_GATEWAY_INITRAMFS"],
                   imitate) as guest:
            barrier.booted()
            for name, case in cases.items():
                title = f"{build}, {group}: {name}"
                try:
                    case(guest, binary)
                except Exception:  # noqa: BLE001 - each failure reported
                    failed += 1
                    print(f"FAIL {title}\n{traceback.format_exc()}\n"
                          f"console:\n{guest.tail()}\n", flush=True)
                else:
                    print(f"PASS {title}", flush=True)
    except Exception:  # noqa: BLE001 - the group could not run
        failed = len(cases)
        print(f"FAIL {build}, {group}: every case\n{traceback.format_exc()}",
              flush=True)
    barrier.booted()  # a guest that never booted holds no one up
    signal.alarm(0)
    return failed


class BootBarrier:
    """The cases start once every guest has booted: a boot takes a core for
    seconds, which would delay the others' datagrams by milliseconds."""

    def __init__(self):
        self.ready_read, self.ready_write = os.pipe()
        self.go_read, self.go_write = os.pipe()
        self.told = False

    def booted(self):
        """In a group: says it has booted, then waits for the others."""
        if self.told:
            return
        self.told = True
        os.write(self.ready_write, b"r")
        select.select([self.go_read], [], [], BOOT_TIMEOUT + 30)

    def release(self, groups):
        """In the runner: lets them all go once each said so, or when the
        boots take too long."""
        deadline = time.monotonic() + BOOT_TIMEOUT + 20
        seen = 0
        while seen < groups and time.monotonic() < deadline:
            readable, _, _ = select.select([self.ready_read], [], [], 1.0)
            if readable:
                seen += len(os.read(self.ready_read, groups))
        os.write(self.go_write, b"g" * groups)


def main():
    if os.geteuid() != 0:
        print("SKIP: the guests' wires need root (a tap device)")
        sys.exit(harness.SKIPPED)
    builds = os.environ.get("ZANDREL_GATEWAY_BUILDS", "").split()
    check(builds, "ZANDREL_GATEWAY_BUILDS names no build")
    only = os.environ.get("ZANDREL_GATEWAY_GROUPS", "")
    children = {}
    total = 0
    barrier = BootBarrier()
    folder = os.environ["ZANDREL_GATEWAY_KERNELS"]
    family = os.environ.get("ZANDREL_GATEWAY_FAMILY", "mips")
    for build in builds:
        for group, (kernel, cases) in GROUPS.items():
            if only and group not in only.split(","):
                continue
            if build not in ONLY_IN.get(group, (build,)):
                continue
            # Only big-endian MIPS has the kernel without 32-bit time, and
            # only its init imitates a 4.x kernel.
            image, _, imitate = kernel.partition(" as ")
            if not os.path.exists(os.path.join(folder, f"vmlinux-{image}")) \
                    or imitate and family != "mips":
                print(f"SKIP {build}, {group}: no {kernel} guest for {family}")
                continue
            total += len(cases)
            pid = os.fork()
            if pid == 0:
                os._exit(run_group(build, group, kernel, cases, barrier))
            children[pid] = len(cases)
    barrier.release(len(children))
    failed = 0
    for _ in children:
        pid, status = os.wait()
        code = os.waitstatus_to_exitcode(status)
        failed += min(code, children[pid]) if code > 0 else \
            (children[pid] if code < 0 else 0)
    print(f"{total - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
