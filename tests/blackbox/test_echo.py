# SPDX-License-Identifier: ISC
"""Echo: each datagram comes back byte for byte after one second, to the
address and port it came from, truncated to 1024 bytes; a refused sender is
counted but not answered; a burst is answered one per second in order.
"""

import os

from harness import (LATE, Client, Responder, check, check_paced_burst, run,
                     wait_report)


def byte_for_byte():
    with Responder() as responder:
        responder.wait_ready()
        client = Client()
        data = os.urandom(100)
        check(client.echo(data) == data, "reply differs")
        wait_report([1, 1, 108, 108])
        check(client.echo(b"") == b"", "empty datagram not answered empty")
        wait_report([2, 2, 116, 116])


def truncated_beyond_1024():
    with Responder() as responder:
        responder.wait_ready()
        data = os.urandom(1500)
        check(Client().echo(data) == data[:1024], "not the first 1024 bytes")
        wait_report([1, 1, 1032, 1032])


def refused_sender():
    with Responder("--src", "127.0.0.2") as responder:
        responder.wait_ready()
        stranger = Client("127.0.0.1")
        stranger.send(b"x" * 100)
        stranger.expect_silence(1.0 + LATE + 0.5)
        wait_report([1, 0, 108, 0])
        # The filter compares addresses only: any port of 127.0.0.2 is
        # answered, on that port.
        for port in (0, 40123):
            accepted = Client("127.0.0.2", port)
            reply = accepted.echo(b"y" * 100)
            check(reply == b"y" * 100, "accepted sender got other bytes")
        wait_report([3, 2, 324, 216])


def zero_filter_answers_all():
    with Responder("--src", "0.0.0.0") as responder:
        responder.wait_ready()
        check(Client("127.0.0.3").echo(b"abc") == b"abc", "not answered")


def burst_in_order():
    with Responder() as responder:
        responder.wait_ready()
        check_paced_burst(Client(), 5)
        wait_report([5, 5, 140, 140])


run({
    "echo byte for byte, empty datagram too": byte_for_byte,
    "longer than 1024 bytes comes back truncated": truncated_beyond_1024,
    "refused sender counted, filter ignores port": refused_sender,
    "source 0.0.0.0 answers every sender": zero_filter_answers_all,
    "burst of five answered one per second in order": burst_in_order,
})
