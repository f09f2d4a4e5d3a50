# SPDX-License-Identifier: ISC
"""A hold never ends early: when the sleep call fails (a kernel without the
32-bit time calls answers the C library's with ENOSYS), the responder still
holds each datagram for its full second, through another call or, when every
sleep call fails, by reading the clock. A preloaded shim makes them fail;
each case names which. Plus mode with microseconds shows each hold against
the arrival stamp. Where another call takes over, the holds are slept, not
spent reading the clock: well under 100 ms of CPU each.
"""

import os
import struct

from harness import (Client, check, check_paced_burst, preloaded, run,
                     skip_without_loader, wait_report)

SHIM = os.environ.get("ZANDREL_SLEEP_SHIM", "")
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
            check(failing == "all" or per_hold < CPU_PER_HOLD,
                  f"{per_hold * 1000:.0f} ms of CPU per hold")
    return case


skip_without_loader()
run({
    "clock_nanosleep fails: another call holds for a second":
        held_in_full("clock_nanosleep"),
    "every sleep call fails: the clock holds for a second":
        held_in_full("all"),
})
