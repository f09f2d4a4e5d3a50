# SPDX-License-Identifier: ISC
"""A hold never ends early: when the sleep call fails (a kernel without the
32-bit time calls answers the C library's with ENOSYS), the responder still
holds each datagram for its full second, through another call or, when every
sleep call fails, by poll without descriptors. A preloaded shim makes them
fail; each case names which. Plus mode with microseconds shows each hold
against the arrival stamp. The holds are slept, not spent reading the clock:
well under 100 ms of CPU each. With no clock either, each hold still lasts a
second, the stamps read 0, and one line says that no clock can be read.
"""

import os
import struct

from harness import (Client, check, check_paced_burst, preloaded, run,
                     skip_without_loader, wait_report)

SHIM = os.environ.get("ZANDREL_SLEEP_SHIM", "")
CLOCK_SHIM = os.environ.get("ZANDREL_CLOCK_SHIM", "")
NO_CLOCK_LINE = b"No clock can be read: every time and stamp reads 0\n"
CPU_PER_HOLD = 0.1  # seconds


def cpu_seconds(pid):
    """The time a process has run on a processor, from the scheduler's own
    count (the first field of /proc/PID/schedstat, in nanoseconds)."""
    with open(f"/proc/{pid}/schedstat") as stat:
        return int(stat.read().split()[0]) / 1e9


def held_in_full(failing):
    def case():
        with preloaded(SHIM, "--plus-us",
                       env={"ZANDREL_FAIL_SLEEP": failing}) as responder:
            responder.wait_ready()
            cpu_before = cpu_seconds(responder.process.pid)
            client = Client()
            # The first hold finds the failing call, the second starts on the
            # call that took over; neither ends before a second after the
            # arrival stamp.
            for data in (b"first-" * 4, b"second" * 4):
                reply = client.echo(data)
                received, replied = struct.unpack(">II", reply[8:16])
                held = (replied - received) % 2 ** 32
                check(held >= 1_000_000, f"reply - receive is {held} us")
                check(reply[:4] == data[:4] and reply[20:] == data[20:],
                      "bytes outside the stamps changed")
            check_paced_burst(client, 3, kept=4)
            wait_report([5, 5, 148, 148])
            per_hold = (cpu_seconds(responder.process.pid) - cpu_before) / 5
            check(per_hold < CPU_PER_HOLD,
                  f"{per_hold * 1000:.0f} ms of CPU per hold")
    return case


def no_sleep_and_no_clock():
    """Neither a sleep call nor a clock: the hold waits its second by poll,
    measured by the client, and every stamp reads 0."""
    with preloaded([SHIM, CLOCK_SHIM], "--plus-us",
                   env={"ZANDREL_FAIL_SLEEP": "all", "ZANDREL_NO_CLOCK": "1",
                        "ZANDREL_NO_STAMPS": "1"}) as responder:
        responder.wait_ready()
        client = Client()
        for data in (b"first-" * 4, b"second" * 4):
            reply = client.echo(data)
            check(reply[8:16] == bytes(8), f"stamps {reply[8:16].hex()}")
        wait_report([2, 2, 64, 64])
        responder.read_output(b"\0", 0.2)  # what it has printed since
        check(responder.output.count(NO_CLOCK_LINE) == 1,
              f"output {responder.output!r}")


skip_without_loader()
run({
    "clock_nanosleep fails: another call holds for a second":
        held_in_full("clock_nanosleep"),
    "every sleep call fails: poll holds for a second":
        held_in_full("all"),
    "no sleep call and no clock: poll holds for a second, stamps read 0":
        no_sleep_and_no_clock,
})
