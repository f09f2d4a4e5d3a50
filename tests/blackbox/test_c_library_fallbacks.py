# SPDX-License-Identifier: ISC
"""The responder's own fallbacks, where the C library has none: with the
64-bit timestamp options refused (a kernel before 5.1, qemu's user mode) it
asks for the old ones, so a queued burst still carries its arrival times;
with the C library's clock_gettime failing it reads the clocks through the
raw calls, so the hold lasts its second and a reply carries its stamps; and
with no clock at all the hold still lasts a whole second. Each fallback
goes from the 64-bit time form to the older one: the timestamp options
nanoseconds before microseconds, and the raw clock reads. A preloaded shim
takes each away, and records the order of the calls; each case names what.
"""

import os
import struct
import time

from harness import (LATE, Client, beyond_send, check, preloaded, read_report,
                     run, send_spaced, skip_without_loader, wait_report)

SHIM = os.environ.get("ZANDREL_CLOCK_SHIM", "")
GAP = 0.3  # seconds between the sends of the burst
CLOSE = 0.005  # how near a kernel stamp is to the span of its send call
NEAR = 0.1  # how near a clock read after the receive is to the send time
MICROS = 1_000_000
EPOCH = b"1970-01-01T00:00:00.000000"


def shimmed(*arguments, taken, order=None):
    env = {name: "1" for name in taken}
    if order:
        env["ZANDREL_CALL_ORDER"] = order
    return preloaded(SHIM, *arguments, env=env)


def off_micros(stamp, moment):
    """A 32-bit microsecond stamp minus a time, in seconds, across wraps."""
    expected = int(moment * MICROS) & 0xffffffff
    return ((stamp - expected + 2 ** 31) % 2 ** 32 - 2 ** 31) / MICROS


def queued_burst_keeps_arrival_times():
    with shimmed("--plus-us", taken=["ZANDREL_NO_STAMPS64"]) as responder:
        responder.wait_ready()
        client = Client()
        sent, replies = send_spaced(client, GAP)
        for index, reply in enumerate(replies):
            received = struct.unpack(">I", reply[0][8:12])[0]
            # Taken in up to two seconds later, behind the holds before it.
            started, ended = sent[index], client.sent_until[index]
            off = beyond_send(started + off_micros(received, started),
                              started, ended)
            check(abs(off) <= CLOSE,
                  f"datagram {index}: receive stamp {off * 1000:.1f} ms off "
                  "its send time")
        wait_report([3, 3, 3 * 40, 3 * 40])


def clocks_through_the_raw_calls():
    with shimmed("--plus-us", taken=["ZANDREL_NO_LIBC_CLOCK",
                                     "ZANDREL_NO_STAMPS"]) as responder:
        responder.wait_ready()
        client = Client()
        data = os.urandom(24)
        sent = time.time()
        reply = client.echo(data)  # held a second
        received, replied = struct.unpack(">II", reply[8:16])
        off = off_micros(received, sent)
        check(0 <= off + CLOSE and off <= NEAR,
              f"receive stamp {off:.3f} s off the send time")
        held = (replied - received) % 2 ** 32 / MICROS
        check(1.0 <= held <= 1.0 + LATE, f"reply - receive is {held:.6f} s")
        check(reply[:4] == data[:4] and reply[20:] == data[20:],
              "bytes outside the stamps changed")
        wait_report([1, 1, 32, 32])
        check(read_report().split(b"\n")[0] != EPOCH, "report at the epoch")


def no_clock_holds_a_second():
    with shimmed(taken=["ZANDREL_NO_CLOCK", "ZANDREL_NO_STAMPS"]) as responder:
        responder.wait_ready()
        client = Client()
        # Each reply after its second, the hold measured by the client.
        for data in (b"first", b"second"):
            check(client.echo(data) == data, "reply differs")
        wait_report([2, 2, 27, 27])


def fallbacks_in_order():
    """With every stamp option and every clock refused, each is asked for
    in turn: the 64-bit forms first."""
    order = "/var/call-order"
    with shimmed(taken=["ZANDREL_NO_CLOCK", "ZANDREL_NO_STAMPS"],
                 order=order) as responder:
        responder.wait_ready()
        check(Client().echo(b"order") == b"order", "not answered")
        wait_report([1, 1, 13, 13])
    with open(order) as recorded:
        lines = recorded.read().splitlines()
    options = [int(line.split()[1]) for line in lines
               if line.startswith("option ")]
    # SO_TIMESTAMPNS_NEW, SO_TIMESTAMPNS_OLD, SO_TIMESTAMP_NEW,
    # SO_TIMESTAMP_OLD, as the kernel numbers them.
    check(options == [64, 35, 63, 29], f"stamp options asked for {options}")
    clocks = [line for line in lines if line.startswith("clock_gettime")]
    check(clocks, "no raw clock read")
    if lines[0] == "time64 yes":
        pair = ["clock_gettime64", "clock_gettime"]
        check(len(clocks) % 2 == 0 and clocks == pair * (len(clocks) // 2),
              f"raw clock reads {clocks[:6]}...")
    else:
        check(set(clocks) == {"clock_gettime"}, f"raw clock reads {clocks}")


skip_without_loader()
run({
    "every fallback in order, the 64-bit time form first":
        fallbacks_in_order,
    "64-bit stamp options refused: a queued burst keeps its arrival times":
        queued_burst_keeps_arrival_times,
    "C library's clock_gettime fails: the raw calls hold and stamp":
        clocks_through_the_raw_calls,
    "no clock at all: the hold still lasts a second":
        no_clock_holds_a_second,
})
