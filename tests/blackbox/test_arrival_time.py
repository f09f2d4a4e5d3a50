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

from harness import (LATE, Client, Responder, check, check_hold, read_report,
                     report_times, run, send_spaced, wait_report)

GAP = 0.3  # seconds between the sends
CLOSE = 0.005  # how near a stamp must be to its send time


def burst(unit):
    def case():
        mode = "--plus-us" if unit == "us" else "--plus"
        with Responder(mode) as responder:
            responder.wait_ready()
            client = Client()
            sent, replies = send_spaced(client, GAP)
            for index, (data, _, _) in enumerate(replies):
                received, replied = struct.unpack(">II", data[8:16])
                if unit == "us":
                    expected = int(sent[index] * 1e6) & 0xffffffff
                    off = ((received - expected + 2 ** 31) % 2 ** 32) - 2 ** 31
                    check(abs(off) <= CLOSE * 1e6,
                          f"datagram {index}: receive stamp {off} us off")
                    held = (replied - received) % 2 ** 32 / 1e6
                    # Queued behind the replies before it, from the sends
                    # as they happened: a busy machine stretches the gaps.
                    queued = index - (sent[index] - sent[0])
                    check(1 + queued - 0.05 <= held <= 1 + queued + LATE,
                          f"datagram {index}: reply - receive {held:.3f} s")
                else:
                    seconds = {int(sent[index] - CLOSE),
                               int(sent[index] + CLOSE)}
                    check(received in seconds,
                          f"datagram {index}: receive stamp {received}, "
                          f"sent in {sorted(seconds)}")
            # Still one reply per second, though they arrived 0.3 s apart.
            check_hold(client.arrivals[1] - client.arrivals[0],
                       "second reply")
            check_hold(replies[2][2] - replies[1][2], "third reply")
            wait_report([3, 3, 3 * 40, 3 * 40])
            first, latest = report_times(read_report())
            for name, moment, expected in (("first", first, sent[0]),
                                           ("latest", latest, sent[2])):
                off = moment - expected
                check(abs(off) <= CLOSE,
                      f"{name} arrival is {off * 1000:.1f} ms off")
    return case


run({
    "plus burst: stamps and report show the send times": burst("s"),
    "plus-us burst: stamps and report within milliseconds": burst("us"),
})
