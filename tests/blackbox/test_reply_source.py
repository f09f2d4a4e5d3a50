# SPDX-License-Identifier: ISC
"""The reply leaves from the address the datagram was sent to: on a host
with several addresses, a client that sent to one of them gets its reply
from that address and port, so a connected client, as most generators
are, receives it. Each case is a bind address, the address the client
asks, and the address it sends from.
"""

import socket

from harness import Client, Responder, add_address, check, run, sh

CASES = {
    "every IPv4 address": ([], "192.0.2.1", "127.0.0.1"),
    "dual-stack socket, IPv4 client": (["--local", "::"], "192.0.2.1",
                                       "127.0.0.1"),
    "dual-stack socket, IPv6 client": (["--local", "::"], "2001:db8::1",
                                       "::1"),
    "the asked address bound": (["--local", "192.0.2.1"], "192.0.2.1",
                                "127.0.0.1"),
}


def reply_source(arguments, asked, sender):
    def case():
        add_address(asked)
        with Responder(*arguments) as responder:
            responder.wait_ready()
            unconnected = Client(sender)
            unconnected.send(b"where from?", (asked, 7))
            reply = unconnected.receive(3.0)
            check(reply is not None, "no reply")
            check(reply[1][:2] == (asked, 7),
                  f"reply from {reply[1][:2]}, expected {(asked, 7)}")
            connected = Client(sender)
            connected.sock.connect((asked, 7))
            check(connected.echo(b"connected", (asked, 7)) == b"connected",
                  "connected client got other bytes")
    return case


def broadcast_answered_from_own_address():
    # A datagram to the subnet's broadcast address is answered from an
    # address of this host, never from the broadcast address.
    sh("ip address add 192.0.2.1/24 brd 192.0.2.255 dev lo")
    with Responder() as responder:
        responder.wait_ready()
        client = Client("192.0.2.1")
        client.sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        client.send(b"anyone?", ("192.0.2.255", 7))
        reply = client.receive(3.0)
        check(reply is not None, "no reply to a broadcast")
        # The reply source the kernel names for a broadcast: the address
        # of the interface, as the route back to this sender prefers it.
        check(reply[1] == ("192.0.2.1", 7),
              f"reply from {reply[1]}")


run({
    **{f"reply source: {name}": reply_source(*parameters)
       for name, parameters in CASES.items()},
    "broadcast answered from an own address":
        broadcast_answered_from_own_address,
})
