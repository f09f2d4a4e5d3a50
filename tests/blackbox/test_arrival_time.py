# SPDX-License-Identifier: ISC
"""Arrival times are the kernel's: three plus-mode datagrams sent 300 ms
apart queue behind each other's holds, yet each carries the time it was
sent as its receive stamp, and the report's first and latest lines are the
times the first and the last were sent, not the times they left the queue.
In seconds the stamps show the second each was sent in; in microseconds,
and in the report, they match within a few milliseconds. The replies still
come one per second.
"""

import struct

from harness import (LATE, Client, Responder, beyond_send, check, check_hold,
                     read_report, report_times, run, send_spaced, wait_report)

GAP = 0.3  # seconds between the sends
CLOSE = 0.005  # how near a stamp must be to the span of its send call


def burst(unit):
    def case():
        mode = "--plus-us" if unit == "us" else "--plus"
        with Responder(mode) as responder:
            responder.wait_ready()
            client = Client()
            sent, replies = send_spaced(client, GAP)
            for index, (data, _, _) in enumerate(replies):
                received, replied = struct.unpack(">II", data[8:16])
                started, ended = sent[index], client.sent_until[index]
                if unit == "us":
                    expected = int(started * 1e6) & 0xffffffff
                    since = (received - expected + 2 ** 31) % 2 ** 32 - 2 ** 31
                    off = beyond_send(started + since / 1e6, started, ended)
                    check(abs(off) <= CLOSE,
                          f"datagram {index}: receive stamp "
                          f"{off * 1e6:.0f} us off its send")
                    held = (replied - received) % 2 ** 32 / 1e6
                    # Queued behind the replies before it, from the sends
                    # as they happened: a busy machine stretches the gaps.
                    queued = index - (sent[index] - sent[0])
                    check(1 + queued - 0.05 <= held <= 1 + queued + LATE,
                          f"datagram {index}: reply - receive {held:.3f} s")
                else:
                    seconds = range(int(started - CLOSE),
                                    int(ended + CLOSE) + 1)
                    check(received in seconds,
                          f"datagram {index}: receive stamp {received}, "
                          f"sent in {list(seconds)}")
            # Still one reply per second, though they arrived 0.3 s apart.
            check_hold(client.arrivals[1] - client.arrivals[0],
                       "second reply")
            check_hold(client.arrivals[2] - client.arrivals[1], "third reply")
            wait_report([3, 3, 3 * 40, 3 * 40])
            first, latest = report_times(read_report())
            for name, moment, index in (("first", first, 0),
                                        ("latest", latest, 2)):
                off = beyond_send(moment, sent[index],
                                  client.sent_until[index])
                check(abs(off) <= CLOSE,
                      f"{name} arrival is {off * 1000:.1f} ms off its send")
    return case


run({
    "plus burst: stamps and report show the send times": burst("s"),
    "plus-us burst: stamps and report within milliseconds": burst("us"),
})
