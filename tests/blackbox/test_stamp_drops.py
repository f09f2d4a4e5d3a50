# SPDX-License-Identifier: ISC
"""What the reflector leaves unanswered, silently, and counts by reason:
packets too short to hold an error estimate, a Multiplier of 0, senders
outside --allow or --allow-ports, a TTL above --max-ttl, and packets from
the service ports that answer whatever reaches them. Each row is the
reflector's arguments, the addresses added to lo, and the exchanges: the
sender's address, port (0 for any), TTL, packet length and error
estimate, and the counter that must grow (None: answered).
"""

from harness import SLOW, Responder, add_address, check, run
from stamp import REPLY_TIMEOUT, STAMP_PORT, Sender, check_reply, counts

V4, V6, OTHER4, OTHER6 = "127.0.0.1", "::1", "192.0.2.9", "2001:db8::9"
ANSWERED = None

TABLE = {
    "short packets and a zero multiplier": (
        [], [], [(V4, 0, 64, 13, 0x0001, "too short"),
                 (V4, 0, 64, 0, 0x0001, "too short"),
                 (V4, 0, 64, 14, 0x8000, "zero multiplier"),
                 (V6, 0, 64, 44, 0x3f00, "zero multiplier"),
                 (V4, 0, 64, 14, 0x0001, ANSWERED)]),
    "too long for the reflector": (
        [], [], [(V4, 0, 64, 9001, 0x0001, "too long"),
                 (V4, 0, 64, 9000, 0x0001, ANSWERED)]),
    "--allow of IPv4 and IPv6 prefixes": (
        ["--allow", "127.0.0.0/8", "--allow", "2001:db8::/33"],
        [OTHER4, OTHER6],
        [(V4, 0, 64, 44, 0x0001, ANSWERED),
         (OTHER4, 0, 64, 44, 0x0001, "address"),
         (OTHER6, 0, 64, 44, 0x0001, ANSWERED),
         (V6, 0, 64, 44, 0x0001, "address")]),
    "--allow of single addresses": (
        ["--allow", "192.0.2.9", "--allow", "::1"], [OTHER4],
        [(OTHER4, 0, 64, 44, 0x0001, ANSWERED),
         (V6, 0, 64, 44, 0x0001, ANSWERED),
         (V4, 0, 64, 44, 0x0001, "address")]),
    "--allow-ports of a port and a range": (
        ["--allow-ports", "40000", "--allow-ports", "41000-41009"], [],
        [(V4, 40000, 64, 44, 0x0001, ANSWERED),
         (V6, 41009, 64, 44, 0x0001, ANSWERED),
         (V4, 41010, 64, 44, 0x0001, "port"),
         (V4, 40001, 64, 44, 0x0001, "port")]),
    "--max-ttl 1 answers only TTL 1": (
        ["--max-ttl", "1"], [],
        [(V4, 0, 1, 44, 0x0001, ANSWERED),
         (V4, 0, 2, 44, 0x0001, "ttl"),
         (V6, 0, 1, 44, 0x0001, ANSWERED),
         (V6, 0, 255, 44, 0x0001, "ttl")]),
    "--max-ttl 64 answers up to 64": (
        ["--max-ttl", "64"], [],
        [(V4, 0, 64, 44, 0x0001, ANSWERED),
         (V6, 0, 65, 44, 0x0001, "ttl")]),
    "service ports, STAMP's and the reflector's own": (
        ["--local", "127.0.0.1", "--port", "8620"], [OTHER4],
        [(OTHER4, 7, 64, 44, 0x0001, "service port"),
         (OTHER4, 19, 64, 44, 0x0001, "service port"),
         (OTHER4, 862, 64, 44, 0x0001, "service port"),
         (OTHER4, 8620, 64, 44, 0x0001, "service port"),
         (OTHER4, 37, 64, 44, 0x0001, "service port"),
         (OTHER4, 863, 64, 44, 0x0001, ANSWERED)]),
}


def drops(arguments, added, rows):
    def case():
        for address in added:
            add_address(address)
        port_of = (arguments[arguments.index("--port") + 1]
                   if "--port" in arguments else str(STAMP_PORT))
        with Responder("--stamp", *arguments) as responder:
            responder.wait_ready(port_of)
            expected = {"received": 0, "reflected": 0, "dropped": 0}
            for address, port, ttl, length, estimate, reason in rows:
                sender = Sender(address, port, ttl)
                target = ("::1" if ":" in address else V4, int(port_of))
                data, t1 = sender.packet(3, length, estimate=estimate)
                sender.send(data, target)
                expected["received"] += 1
                if reason is ANSWERED:
                    reply = sender.receive(REPLY_TIMEOUT)
                    check(reply is not None,
                          f"{address}:{port} TTL {ttl} length {length}: "
                          "no reply")
                    check_reply(data, t1, reply, 3, sender_ttl=ttl,
                                slow=SLOW)
                    expected["reflected"] += 1
                else:
                    sender.expect_silence(0.3)
                    expected["dropped"] += 1
                    expected[reason] = expected.get(reason, 0) + 1
            seen = counts(responder)
            for name, value in expected.items():
                check(seen[name] == value,
                      f"{name}: {seen[name]}, expected {value}; {seen}")
            others = set(seen) - set(expected) - {"send failures"}
            check(all(seen[name] == 0 for name in others), f"{seen}")
    return case


if __name__ == "__main__":
    run({name: drops(*row) for name, row in TABLE.items()})
