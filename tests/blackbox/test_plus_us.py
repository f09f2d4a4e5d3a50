# SPDX-License-Identifier: ISC
"""--plus-us is plus mode in Echo Plus's own units: bytes 8 to 11 and 12 to
15 carry the low 32 bits of the microseconds since 1970 at arrival and at
reply, so reply - receive is about one second in microseconds; bytes 16 to
19 carry the count of replies whose send failed so far; bytes 0 to 3 and
from 20 on come back as sent, and a short datagram carries only the fields
within its length. With --plus as well, --plus-us decides.
"""

import os
import struct
import time

from harness import (LATE, Client, Responder, check, run, sends_refused,
                     wait_report)

MICROS = 1_000_000


def fields(reply):
    return struct.unpack(">IIII", reply[4:20])


def check_hold_micros(received, replied):
    held = (replied - received) % 2 ** 32
    check(MICROS - 1000 <= held <= MICROS + LATE * MICROS,
          f"reply - receive is {held} us")


def stamps(*arguments):
    def case():
        with Responder(*arguments) as responder:
            responder.wait_ready()
            client = Client()
            for expected_sequence in range(2):
                data = os.urandom(64)
                sent = int(time.time() * MICROS) & 0xffffffff
                reply = client.echo(data)
                check(len(reply) == 64, f"length {len(reply)}")
                check(reply[:4] == data[:4] and reply[20:] == data[20:],
                      "bytes outside the fields changed")
                sequence, received, replied, failures = fields(reply)
                check(sequence == expected_sequence, f"sequence {sequence}")
                check(abs((received - sent + 2 ** 31) % 2 ** 32 - 2 ** 31)
                      < 50_000, f"receive stamp {received}, sent at {sent}")
                check_hold_micros(received, replied)
                check(failures == 0, f"failure count {failures}")
    return case


def failure_count_rises():
    with Responder("--plus-us") as responder:
        responder.wait_ready()
        client = Client()
        with sends_refused():
            for _ in range(2):
                client.send(bytes(20))
            client.expect_silence(2.0 + LATE + 0.5)
            wait_report([2, 0, 56, 0])
        sequence, _, _, failures = fields(client.echo(bytes(20)))
        check((sequence, failures) == (2, 2),
              f"sequence {sequence}, failure count {failures}")
        # An 18-byte datagram carries the count's two high bytes only.
        reply = client.echo(bytes(18))
        check(len(reply) == 18 and reply[16:18] == b"\0\0",
              f"reply {reply!r}")
        wait_report([4, 2, 56 + 28 + 26, 28 + 26])


run({
    "fields in microseconds, bytes around them as sent": stamps("--plus-us"),
    "with --plus too, microseconds decide": stamps("--plus", "--plus-us",
                                                   "--plus"),
    "failure count rises after failed sends": failure_count_rises,
})
