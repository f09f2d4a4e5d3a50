# SPDX-License-Identifier: ISC
"""--interface binds the socket to one interface before the address: bound
to lo it answers as before, bound to another interface it does not see
datagrams that arrive on lo, nor counts them, while a datagram sent to that
interface's own address from this host is answered; a name the system has
not got ends the start after the delay with "NAME: cannot bind interface
IFNAME " and status 1. Given last, it stops at once with "Please assign
interface name!".
"""

import time

from harness import (BINARY, LATE, Client, Responder, check, quick_exit,
                     read_report, run, sh, wait_report)


def answers_on_lo():
    with Responder("--interface", "lo") as responder:
        responder.wait_ready()
        check(Client().echo(b"on lo") == b"on lo", "reply differs")


def deaf_to_other_interfaces():
    sh("ip link add zveth0 type veth peer name zveth1 && "
       "ip link set zveth0 up && ip link set zveth1 up")
    with Responder("--interface", "zveth0") as responder:
        responder.wait_ready()
        client = Client()
        client.send(b"on lo")
        client.expect_silence(1.0 + LATE + 0.3)
        # Made empty at start-up, and empty until a datagram is taken.
        report = read_report()
        check(report == b"", f"datagram from lo was taken: {report!r}")


def answers_its_own_address():
    sh("ip link add zveth0 type veth peer name zveth1 && "
       "ip address add 192.0.2.1/24 dev zveth0 && "
       "ip link set zveth0 up && ip link set zveth1 up")
    with Responder("--interface", "zveth0") as responder:
        responder.wait_ready()
        client = Client("0.0.0.0")
        client.send(b"on lo")
        client.expect_silence(1.0 + LATE + 0.3)
        check(client.echo(b"to zveth0", to=("192.0.2.1", 7)) == b"to zveth0",
              "reply differs")
        # Only the datagram for the interface's address was taken in.
        wait_report([1, 1, 17, 17])


def cannot_bind(name):
    def case():
        responder = Responder("--interface", name)
        status = responder.wait_exit(15)
        elapsed = time.monotonic() - responder.started
        check(status == 1, f"status {status}")
        check(responder.output == BINARY.encode() +
              f": cannot bind interface {name} \n".encode(),
              f"output {responder.output!r}")
        check(elapsed >= 0.95, f"failed after {elapsed:.2f} s, before delay")
    return case


def missing_name():
    with Responder("--port", "7001") as reference:
        reference.wait_ready("7001")
        with_delay = reference.banner_at
    for arguments in (["--interface"], ["--interface", "lo", "--interface"]):
        responder, status, elapsed = quick_exit(arguments, with_delay - 0.5)
        check(status == 1, f"{arguments}: status {status}")
        check(responder.output == b"Please assign interface name!\n",
              f"{arguments}: output {responder.output!r}")
        check(elapsed < with_delay - 0.5,
              f"{arguments}: took {elapsed:.2f} s, with the delay "
              f"{with_delay:.2f} s")


run({
    "--interface lo answers": answers_on_lo,
    "--interface of another interface ignores lo": deaf_to_other_interfaces,
    "--interface answers the interface's own address from this host":
        answers_its_own_address,
    "--interface nosuch0 fails": cannot_bind("nosuch0"),
    # The value is taken whatever it holds; a name too long for the system
    # is refused rather than cut to another name.
    "--interface --plus fails": cannot_bind("--plus"),
    "--interface with a name too long fails": cannot_bind("lo" + "x" * 14),
    "--interface last stops at once": missing_name,
})
