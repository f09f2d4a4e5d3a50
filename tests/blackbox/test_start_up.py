# SPDX-License-Identifier: ISC
"""Start-up: the usage and missing-value lines come at once, the banner about
one second after the start, and a bind failure ends the start with its line.
The port is bound by its low 16 bits while the banner shows the parsed value.
"""

import time

from harness import (BINARY, SLOW, Client, Responder, bound_udp_ports, check,
                     quick_exit, run)

USAGE = (b"usage: Zandrel [--local LocalIP] [--port Port] [--src SourceIP]"
         b" [--plus]\n")

# Arguments and the one line each prints before it stops, with no delay.
STOPPING_LINES = [
    (["help"], USAGE),
    (["help", "--port", "9", "--plus"], USAGE),
    (["--local"], b"Please assign local IP address!\n"),
    (["--plus", "--port"], b"Please assign port number!\n"),
    (["--port", "9", "--src"], b"Please assign source IP address!\n"),
    (["--plus", "--user"], b"Please assign user name!\n"),
]


def stopping_lines():
    # A start that runs the delay, timed on the same machine and emulator,
    # is what the stopping ones must beat by a clear half second.
    with Responder("--port", "7001") as reference:
        reference.wait_ready("7001")
        with_delay = reference.banner_at
    for arguments, line in STOPPING_LINES:
        responder, status, elapsed = quick_exit(arguments, with_delay - 0.5)
        check(status == 1, f"{arguments}: status {status}")
        check(responder.output == line, f"{arguments}: {responder.output!r}")
        check(responder.errors == b"", f"{arguments}: {responder.errors!r}")
        check(elapsed < with_delay - 0.5,
              f"{arguments}: took {elapsed:.2f} s, a start with the delay "
              f"{with_delay:.2f} s")


def banner_after_delay(*arguments, shown="7", bound=7, echo=True):
    def case():
        with Responder(*arguments) as responder:
            responder.wait_ready(shown)
            check(responder.banner_at >= 0.95,
                  f"banner after {responder.banner_at:.2f} s, before the delay")
            check(responder.banner_at < (3.0 if SLOW else 1.6),
                  f"banner only after {responder.banner_at:.2f} s")
            check(bound in bound_udp_ports(), f"port {bound} not bound")
            if echo:
                check(Client().echo(b"ping", ("127.0.0.1", bound)) == b"ping",
                      "reply differs")
    return case


def system_chosen_port():
    with Responder("--port", "abc") as responder:
        responder.wait_ready("0")
        ports = bound_udp_ports()
        check(len(ports) == 1 and 0 not in ports, f"bound ports {ports}")
        port = ports.pop()
        check(Client().echo(b"x", ("127.0.0.1", port)) == b"x", "no echo")


def bind_failure(arguments, line, occupy=False):
    def case():
        blocker = Client("0.0.0.0", 7) if occupy else None
        responder = Responder(*arguments)
        status = responder.wait_exit(15)
        elapsed = time.monotonic() - responder.started
        check(status == 1, f"status {status}")
        check(responder.output == BINARY.encode() + line,
              f"output {responder.output!r}")
        check(responder.errors == b"", f"stderr {responder.errors!r}")
        check(elapsed >= 0.95, f"failed after {elapsed:.2f} s, before delay")
        del blocker
    return case


run({
    "usage and missing values stop at once": stopping_lines,
    "no arguments: banner for port 7 after one second": banner_after_delay(),
    "help later is skipped": banner_after_delay("--plus", "help"),
    "port -1 binds 65535, banner shows 4294967295":
        banner_after_delay("--port", "-1", shown="4294967295", bound=65535),
    "port 65543 binds 7": banner_after_delay("--port", "65543",
                                             shown="65543", bound=7),
    "port 80x is 80": banner_after_delay("--port", "80x", shown="80",
                                         bound=80),
    "port without digits lets the system choose": system_chosen_port,
    "local address not on this host":
        bind_failure(["--local", "10.9.9.9"], b": cannot bind port number 7 \n"),
    "bind failure shows the parsed port":
        bind_failure(["--local", "10.9.9.9", "--port", "-1"],
                     b": cannot bind port number -1 \n"),
    # The rejected text becomes 255.255.255.255, which this system binds.
    "rejected local address is the broadcast address":
        banner_after_delay("--local", "bogus", "--port", "-1",
                           shown="4294967295", bound=65535, echo=False),
    "port in use": bind_failure([], b": cannot bind port number 7 \n",
                                occupy=True),
})
