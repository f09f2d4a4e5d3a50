# SPDX-License-Identifier: ISC
"""Plus mode: bytes 4 to 15 carry the responder's sequence number, receive
time and reply time in network byte order; everything else and the length
come back as sent; refused datagrams take a sequence number too.
"""

import os
import struct
import time

from harness import LATE, Client, Responder, check, run


def fields(reply):
    return struct.unpack(">III", reply[4:16])


def stamps_twenty_bytes():
    with Responder("--plus") as responder:
        responder.wait_ready()
        client = Client()
        for expected_sequence in range(3):
            data = os.urandom(20)
            sent_at = int(time.time())
            reply = client.echo(data)
            check(len(reply) == 20, f"length {len(reply)}")
            check(reply[:4] == data[:4] and reply[16:] == data[16:],
                  "bytes outside the stamps changed")
            sequence, received, replied = fields(reply)
            check(sequence == expected_sequence, f"sequence {sequence}")
            check(abs(received - sent_at) <= 1, f"receive time {received}")
            check(replied - received in (1, 2),
                  f"reply time {replied} vs receive time {received}")


def short_datagrams():
    with Responder("--plus", "--plus") as responder:
        responder.wait_ready()
        client = Client()
        data = bytes(range(1, 11))
        sent_at = int(time.time())
        reply = client.echo(data)
        check(len(reply) == 10, f"length {len(reply)}")
        check(reply[:4] == data[:4], "bytes 0 to 3 changed")
        check(reply[4:8] == b"\0\0\0\0", f"sequence {reply[4:8]!r}")
        check(reply[8:10] == struct.pack(">I", sent_at)[:2] or
              reply[8:10] == struct.pack(">I", sent_at + 1)[:2],
              f"receive time high bytes {reply[8:10]!r}")
        for size in (0, 1, 4):
            data = os.urandom(size)
            check(client.echo(data) == data, f"{size} bytes changed")
        # Those three took sequence numbers 1 to 3, unseen.
        reply = client.echo(bytes(8))
        check(reply[4:8] == struct.pack(">I", 4), f"sequence {reply[4:8]!r}")


def refused_leaves_gap():
    with Responder("--plus", "--src", "127.0.0.2") as responder:
        responder.wait_ready()
        accepted = Client("127.0.0.2")
        stranger = Client("127.0.0.1")
        check(fields(accepted.echo(bytes(16)))[0] == 0, "first sequence")
        stranger.send(bytes(16))
        stranger.expect_silence(1.0 + LATE + 0.3)
        check(fields(accepted.echo(bytes(16)))[0] == 2,
              "refused datagram took no sequence number")


def plain_mode_untouched():
    arguments = [(), ("--local", "--plus")]  # the second takes --plus as address
    for args in arguments:
        with Responder(*args, "--local", "0.0.0.0") as responder:
            responder.wait_ready()
            data = os.urandom(64)
            check(Client().echo(data) == data, f"{args}: datagram changed")


run({
    "20 bytes: sequence 0, 1, 2 and both times": stamps_twenty_bytes,
    "short datagrams carry the stamps within their length": short_datagrams,
    "refused datagram leaves a gap in the sequence": refused_leaves_gap,
    "without plus mode every byte comes back": plain_mode_untouched,
})
