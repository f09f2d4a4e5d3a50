# SPDX-License-Identifier: ISC
"""Without the kernel's timestamps the arrival time is the wall clock read
right after the receive, so a queued datagram carries the time it left the
queue; and when the wall clock cannot be read at all, every time is the
epoch, a defined text and defined stamps, while the hold, on its own clock,
still lasts one second. A preloaded shim takes the timestamps and the clock
away; each case names what it takes.
"""

import os
import struct
import time

from harness import (EMULATOR, LATE, Client, check, preloaded, read_report,
                     run, skip_without_loader, wait_report)

SHIM = os.environ.get("ZANDREL_CLOCK_SHIM", "")
EPOCH = b"1970-01-01T00:00:00.000000"


def shimmed(*arguments, taken):
    return preloaded(SHIM, *arguments, env={name: "1" for name in taken})


def clock_read_at_receipt():
    with shimmed("--plus-us", taken=["ZANDREL_NO_STAMPS"]) as responder:
        responder.wait_ready()
        client = Client()
        sent = time.time()
        client.send_burst([bytes(20), bytes(20)])
        stamps = []
        for index in range(2):
            reply = client.receive(2.0 + LATE)
            check(reply is not None, f"reply {index} missing")
            stamps.append(struct.unpack(">I", reply[0][8:12])[0])
        # The second waited a second in the queue, and its time shows it.
        waited = (stamps[1] - stamps[0]) % 2 ** 32 / 1e6
        check(0.95 <= waited <= 1.0 + LATE, f"second taken {waited:.3f} s on")
        off = ((stamps[0] - int(sent * 1e6)) % 2 ** 32) / 1e6
        check(off < 0.1 + (LATE if EMULATOR else 0), f"first {off:.3f} s late")


def failing_wall_clock():
    with shimmed("--plus-us", taken=["ZANDREL_NO_STAMPS",
                                     "ZANDREL_NO_WALL_CLOCK"]) as responder:
        responder.wait_ready()
        client = Client()
        data = os.urandom(24)
        reply = client.echo(data)
        check(reply[8:16] == bytes(8), f"stamps {reply[8:16]!r}")
        check(reply[:8] == data[:4] + bytes(4) and reply[20:] == data[20:],
              f"other fields {reply!r}")
        wait_report([1, 1, 32, 32])
        check(read_report().split(b"\n")[:2] == [EPOCH, EPOCH],
              f"report {read_report()!r}")


skip_without_loader()
run({
    "no kernel timestamps: the clock at receipt": clock_read_at_receipt,
    "failing wall clock: the epoch everywhere": failing_wall_clock,
})
