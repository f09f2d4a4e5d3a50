# SPDX-License-Identifier: ISC
"""IPv6 and dual stack: an IPv6 --local binds that address only, --local ::
binds one socket that answers IPv4 and IPv6 senders (also where the
system's default for IPv6 sockets is IPv6 alone, net.ipv6.bindv6only=1), and --src compares
addresses only, an IPv4 filter matching its sender's v4-mapped form on a
dual-stack socket. Byte counts, plus stamps and the service-port guard are
the same over IPv6. Each row is the arguments, the addresses added to lo,
and the exchanges: sender, the address it asks, and what becomes of the
datagram: answered, refused (counted, not answered) or unseen (never
reaching the socket).
"""

import os
import struct

from harness import (BINARY, LATE, CaseSkipped, Client, Responder,
                     add_address, bound_udp_ports, check, run, sh,
                     wait_report)

V4, V6 = "127.0.0.1", "::1"
ANSWERED, REFUSED, UNSEEN = "answered", "refused", "unseen"

TABLE = {
    "--local ::1 answers ::1 only": (
        ["--local", "::1"], [], [(V6, V6, ANSWERED), (V4, V4, UNSEEN)]),
    "--local :: answers 127.0.0.1 and ::1": (
        ["--local", "::"], [], [(V4, V4, ANSWERED), (V6, V6, ANSWERED)]),
    "--local :: --src ::1 refuses 127.0.0.1": (
        ["--local", "::", "--src", "::1"], [],
        [(V4, V4, REFUSED), (V6, V6, ANSWERED)]),
    "--src 127.0.0.1 on --local :: matches the v4-mapped sender": (
        ["--local", "::", "--src", "127.0.0.1"], [],
        [(V6, V6, REFUSED), (V4, V4, ANSWERED)]),
    "--src :: answers every sender": (
        ["--local", "::", "--src", "::"], [],
        [(V4, V4, ANSWERED), (V6, V6, ANSWERED)]),
    "--local of a documentation address": (
        ["--local", "2001:db8::7"], ["2001:db8::7"],
        [(V6, "2001:db8::7", ANSWERED)]),
}


def exchanges(arguments, added, rows):
    def case():
        for address in added:
            add_address(address)
        with Responder(*arguments) as responder:
            responder.wait_ready()
            counts = [0, 0, 0, 0]
            for size, (sender, asked, outcome) in enumerate(rows, 10):
                client = Client(sender)
                data = os.urandom(size)
                if outcome == ANSWERED:
                    check(client.echo(data, (asked, 7)) == data,
                          f"{sender} to {asked}: reply differs")
                    counts = [counts[0] + 1, counts[1] + 1,
                              counts[2] + size + 8, counts[3] + size + 8]
                else:
                    client.send(data, (asked, 7))
                    client.expect_silence(1.0 + LATE + 0.3)
                if outcome == REFUSED:
                    counts = [counts[0] + 1, counts[1], counts[2] + size + 8,
                              counts[3]]
                if counts[0]:
                    wait_report(counts)
    return case


def plus_and_guard_over_ipv6():
    with Responder("--local", "::", "--port", "7007", "--plus") as responder:
        responder.wait_ready("7007")
        reply = Client(V6).echo(bytes(20), (V6, 7007))
        sequence, received, replied = struct.unpack(">III", reply[4:16])
        check(sequence == 0 and replied - received in (1, 2),
              f"fields {sequence} {received} {replied}")
        echo_port = Client(V6, 7)
        echo_port.send(b"loop?", (V6, 7007))
        echo_port.expect_silence(1.0 + LATE + 0.3)
        wait_report([2, 1, 28 + 13, 28])


def address_texts():
    # IPv6 binds leave the IPv4 table empty; a text with ':' that is no
    # IPv6 literal is read as before and becomes 255.255.255.255, an IPv4
    # address this system binds.
    with Responder("--local", "::1") as responder:
        responder.wait_ready()
        check(7 not in bound_udp_ports(), "::1 bound as an IPv4 address")
    with Responder("--local", "1::2::3") as responder:
        responder.wait_ready()
        check(7 in bound_udp_ports(), "rejected text not bound as IPv4")


def link_local_zone():
    add_address("fe80::7")
    index = int(open("/sys/class/net/lo/ifindex").read())
    for zone in ("lo", str(index)):
        with Responder("--local", f"fe80::7%{zone}") as responder:
            responder.wait_ready()
            client = Client(V6)
            check(client.echo(b"zone", ("fe80::7", 7, 0, index)) == b"zone",
                  f"%{zone}: reply differs")
    responder = Responder("--local", "fe80::7")
    check(responder.wait_exit(15) == 1, "bound a link-local without zone")
    check(responder.output == BINARY.encode() +
          b": cannot bind port number 7 \n", f"output {responder.output!r}")


def zone_name_too_long():
    """A zone longer than any interface name names no interface, also when
    its first 15 characters name one: some C libraries would cut it."""
    name = "zandrel-zone-15"
    sh(f"ip link add {name} type veth peer name zandrel-peer")
    sh(f"ip link set {name} up && ip link set zandrel-peer up")
    sh(f"ip address add fe80::7/64 dev {name} nodad")
    with Responder("--local", f"fe80::7%{name}") as responder:
        responder.wait_ready()
    responder = Responder("--local", f"fe80::7%{name}x")
    check(responder.wait_exit(15) == 1, "bound the interface of a cut name")
    check(responder.output == BINARY.encode() +
          b": cannot bind port number 7 \n", f"output {responder.output!r}")


def with_v6_only_default(case):
    """The system's default for new IPv6 sockets set to IPv6 alone, in this
    case's network namespace: --local :: must still answer IPv4."""
    def wrapped():
        try:
            with open("/proc/sys/net/ipv6/bindv6only", "w") as setting:
                setting.write("1\n")
        except OSError as error:
            # A container may mount /proc/sys read-only.
            raise CaseSkipped("net.ipv6.bindv6only cannot be set here: "
                              f"{error.strerror}") from error
        case()
    return wrapped


run({
    **{name: exchanges(*row) for name, row in TABLE.items()},
    "--local :: answers 127.0.0.1 where net.ipv6.bindv6only is 1":
        with_v6_only_default(exchanges(*TABLE[
            "--local :: answers 127.0.0.1 and ::1"])),
    "plus stamps, byte counts and the service-port guard over IPv6":
        plus_and_guard_over_ipv6,
    "IPv6 and rejected address texts": address_texts,
    "link-local address with a zone name or index": link_local_zone,
    "a zone too long for an interface name": zone_name_too_long,
})
