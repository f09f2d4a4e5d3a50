# SPDX-License-Identifier: ISC
"""A refused datagram is held for its second like an answered one: when an
accepted datagram follows it at once, the accepted one waits its turn behind
that hold, so its reply comes about two seconds after it was sent.
"""

from harness import EARLY, LATE, Client, Responder, check, run, wait_report


def refused_then_accepted():
    with Responder("--src", "127.0.0.2") as responder:
        responder.wait_ready()
        stranger, accepted = Client("127.0.0.1"), Client("127.0.0.2")
        stranger.send(b"x" * 100)
        accepted.send(b"y" * 100)
        reply = accepted.receive(2.0 + 2 * LATE + 1.0)
        check(reply is not None, "accepted datagram not answered")
        check(reply[0] == b"y" * 100, "accepted sender got other bytes")
        check(2.0 - EARLY <= reply[2] <= 2.0 + 2 * LATE,
              f"reply after {reply[2]:.3f} s, expected about 2 s")
        stranger.expect_silence(0.1)
        wait_report([2, 1, 216, 108])


run({"refused datagram held before the accepted one": refused_then_accepted})
