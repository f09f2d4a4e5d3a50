# SPDX-License-Identifier: ISC
"""Starting the reflector: a bad value of one of its options ends the start
with one line naming the option, the value and what is allowed, and status
1, before any socket is bound; without --stamp the echo responder skips
those options as it skips any argument it does not know; the reflector
starts at once, runs confined to its system calls where the build has the
filter, leaves the echo mode's report alone, prints its counters on SIGUSR1
and on SIGTERM, and then ends with status 0.
"""

import os
import signal
import time

from harness import (BINARY, REPORT, SLOW, Client, Responder,
                     bound_udp_ports, check, check_filter_state, run,
                     wait_report)
from stamp import COUNT_LINE, STAMP_PORT, Sender, check_reply, counts

BAD = {
    "--max-ttl 0": (["--max-ttl", "0"], "--max-ttl 0 is not allowed: "
                    "a TTL from 1 to 255"),
    "--max-ttl missing": (["--max-ttl"], "--max-ttl needs a value: "
                          "a TTL from 1 to 255"),
    "--port 70000": (["--port", "70000"], "--port 70000 is not allowed: "
                     "a port from 1 to 65535"),
    "--allow 10/8": (["--allow", "10/8"], "--allow 10/8 is not allowed: an "
                     "IPv4 or IPv6 address or ADDRESS/LENGTH, 32 at most"),
    "--allow-ports 9-1": (["--allow-ports", "9-1"], "--allow-ports 9-1 is "
                          "not allowed: a port N or N-M, "
                          "1 <= N <= M <= 65535, 32 at most"),
}


def bad_value(arguments, message):
    def case():
        responder = Responder("--stamp", *arguments)
        status = responder.wait_exit(5.0 if not SLOW else 30.0)
        check(status == 1, f"status {status}")
        line = f"{responder.binary}: {message}\n".encode()
        check(responder.output == line,
              f"output {responder.output!r}, expected {line!r}")
        check(not bound_udp_ports(), "a socket was bound")
    return case


def echo_mode_skips_the_options():
    """The echo responder with every reflector option answers after its
    hold, on the port given, and keeps its report."""
    with Responder("--port", "7007", "--max-ttl", "0", "--allow", "10/8",
                   "--allow-ports", "x", "--stateful", "--ptp") as responder:
        responder.wait_ready("7007")
        check(Client().echo(b"x" * 20, ("127.0.0.1", 7007)) == b"x" * 20,
              "reply differs")
        wait_report([1, 1, 28, 28])


def starts_at_once_confined():
    started = time.monotonic()
    with Responder("--stamp") as responder:
        responder.wait_ready(str(STAMP_PORT))
        # The echo mode waits a second before it binds; the reflector not.
        if not SLOW:
            check(time.monotonic() - started < 0.9, "the start was delayed")
        check_filter_state(responder.process.pid)
        sender = Sender("::1")
        sent, t1, reply = sender.exchange(("::1", STAMP_PORT), 1, 44)
        check_reply(sent, t1, reply, 1, slow=SLOW)
        check(not os.path.exists(REPORT), "the reflector wrote the report")
        first = counts(responder)
        check(first["received"] == 1 and first["reflected"] == 1,
              f"counters {first}")
        os.kill(responder.process.pid, signal.SIGTERM)
        status = responder.wait_exit(5.0)
        check(status == 0, f"status {status} after SIGTERM")
        lines = COUNT_LINE.findall(responder.output)
        check(len(lines) == 2 and lines[0] == lines[1],
              f"counter lines {lines}")
        check(responder.output.startswith(responder.banner),
              f"output {responder.output!r}")


CASES = {f"bad value {name}": bad_value(*row) for name, row in BAD.items()}
CASES["echo mode skips the reflector's options"] = echo_mode_skips_the_options
CASES["starts at once, confined, ends on SIGTERM"] = starts_at_once_confined

if __name__ == "__main__":
    run(CASES)
