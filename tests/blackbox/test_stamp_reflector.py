# SPDX-License-Identifier: ISC
"""The reflector's replies, octet by octet: a STAMP sender and a TWAMP Light
sender of every interesting length, over IPv4 and IPv6 on one dual-stack
socket, with NTP and PTP timestamps, stateless and stateful. Each reply is
as long as its packet (the 44-octet base for shorter ones), carries the
sender's fields copied, T2 and T3 in order between T1 and T4, the TTL the
packet came with, leaves with TTL 255, and the octets from 44 on come back
unchanged. Each row is the reflector's arguments, the sender's address and
the kind of sender.
"""

from harness import SLOW, Responder, add_address, check, run
from stamp import (STAMP, STAMP_PORT, TWAMP, Sender, check_reply, counts)

# STAMP packets at, under and above the base; TWAMP Light ones from the
# shortest, the usual 41 octets, and long ones.
LENGTHS = {STAMP: [44, 14, 30, 45, 1472], TWAMP: [14, 41, 43, 60, 1000]}

TABLE = {
    "STAMP over IPv4, NTP, stateless": ([], "127.0.0.1", STAMP),
    "STAMP over IPv6, NTP, stateless": ([], "::1", STAMP),
    "TWAMP Light over IPv4, stateless": ([], "127.0.0.1", TWAMP),
    "TWAMP Light over IPv6, stateless": ([], "::1", TWAMP),
    "STAMP over IPv4, PTP": (["--ptp"], "127.0.0.1", STAMP),
    "STAMP over IPv6, PTP, stateful": (["--ptp", "--stateful"], "::1", STAMP),
    "STAMP over IPv4, stateful": (["--stateful"], "127.0.0.1", STAMP),
    "TWAMP Light over IPv6, stateful": (["--stateful"], "::1", TWAMP),
    "a documentation address on --local ::": (
        ["--local", "::"], "2001:db8::2", STAMP),
}


def exact_replies(arguments, address, kind):
    def case():
        if address.startswith("2001:db8"):
            add_address(address)
        with Responder("--stamp", *arguments) as responder:
            responder.wait_ready(str(STAMP_PORT))
            target = ("::1" if ":" in address else "127.0.0.1", STAMP_PORT)
            if address.startswith("2001:db8"):
                target = (address, STAMP_PORT)
            stateful = "--stateful" in arguments
            sender = Sender(address, ttl=7)
            # Sender sequences that a stateful reflector does not follow:
            # it counts its own replies from 0.
            for index, length in enumerate(LENGTHS[kind]):
                sequence = 1000 + 3 * index
                sent, t1, reply = sender.exchange(target, sequence, length,
                                                  kind)
                check_reply(sent, t1, reply, index if stateful else sequence,
                            ptp="--ptp" in arguments, sender_ttl=7,
                            slow=SLOW)
            seen = counts(responder)
            check(seen["received"] == seen["reflected"] ==
                  len(LENGTHS[kind]) and seen["dropped"] == 0,
                  f"counters {seen}")
    return case


def stateful_sessions_apart():
    """Each sender's address and port is a session of its own, counted from
    0; a sequence 0 starts a sender's session again."""
    with Responder("--stamp", "--stateful") as responder:
        responder.wait_ready(str(STAMP_PORT))
        first, second = Sender("127.0.0.1"), Sender("127.0.0.1")
        target = ("127.0.0.1", STAMP_PORT)
        expected = []
        for sender, sequence in ((first, 5), (first, 6), (second, 9),
                                 (first, 7), (second, 10), (first, 0),
                                 (first, 1)):
            _, _, reply = sender.exchange(target, sequence)
            expected.append(reply[0][0:4])
        got = [int.from_bytes(word, "big") for word in expected]
        check(got == [0, 1, 0, 2, 1, 0, 1], f"reflector sequences {got}")


def stateless_keeps_the_senders_sequence():
    """Without --stateful, the same sender's repeated and jumping sequence
    numbers come back as they were sent."""
    with Responder("--stamp") as responder:
        responder.wait_ready(str(STAMP_PORT))
        sender = Sender("127.0.0.1")
        for sequence in (7, 7, 0xffffffff, 0, 3):
            _, _, reply = sender.exchange(("127.0.0.1", STAMP_PORT), sequence)
            got = int.from_bytes(reply[0][0:4], "big")
            check(got == sequence, f"sequence {got}, sent {sequence}")


def other_port():
    with Responder("--stamp", "--port", "8620") as responder:
        responder.wait_ready("8620")
        sender = Sender("127.0.0.1")
        sent, t1, reply = sender.exchange(("127.0.0.1", 8620), 4)
        check_reply(sent, t1, reply, 4, slow=SLOW)


CASES = {name: exact_replies(*row) for name, row in TABLE.items()}
CASES["stateful sessions apart"] = stateful_sessions_apart
CASES["stateless keeps the sender's sequence"] = \
    stateless_keeps_the_senders_sequence
CASES["--port 8620"] = other_port

if __name__ == "__main__":
    run(CASES)
