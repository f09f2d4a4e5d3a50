# SPDX-License-Identifier: ISC
"""The hold is counted from the kernel's arrival stamp and never ends early:
in plus mode with microseconds, reply - receive is never below one second,
the receive time being that stamp. A datagram that waited in the queue
behind a hold is held one second from when it was taken in, so its reply
comes a second after the one before it.
"""

import struct
import time

from harness import LATE, Client, Responder, check, check_hold, run

MICROS = 1_000_000


def held_micros(reply):
    received, replied = struct.unpack(">II", reply[8:16])
    return (replied - received) % 2 ** 32


def never_early():
    with Responder("--plus-us") as responder:
        responder.wait_ready()
        client = Client()
        for index in range(3):
            held = held_micros(client.echo(bytes(20)))
            check(MICROS <= held <= MICROS + LATE * MICROS,
                  f"datagram {index}: reply - receive is {held} us")


def queued_from_take_in():
    with Responder("--plus-us") as responder:
        responder.wait_ready()
        client = Client()
        first_sent = client.send_burst(bytes([i]) * 20 for i in range(3))
        previous = None
        for index in range(3):
            reply = client.receive(3.0)
            check(reply is not None, f"reply {index} missing")
            if previous is None:
                check_hold(time.monotonic() - first_sent, "first reply")
            else:
                check_hold(client.arrived_at - previous,
                           f"reply {index} spacing")
            previous = client.arrived_at
            # Stamped on arrival, all within moments: the n-th reply leaves
            # n + 1 seconds after its stamp.
            held = held_micros(reply[0])
            least = (index + 1) * MICROS - 50_000
            check(least <= held <= least + 50_000 + LATE * MICROS,
                  f"reply {index}: reply - receive is {held} us")


run({
    "reply - receive never below a second": never_early,
    "a queued datagram is held from take-in": queued_from_take_in,
})
