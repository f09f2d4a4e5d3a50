# SPDX-License-Identifier: ISC
"""The target build puts the same bytes on the wire as the host build: the
same datagrams sent to both, in plain, plus and plus-us mode, over IPv4
and IPv6, come back equal except for the clock fields, and those carry the
same big-endian seconds, or microseconds one second apart.
"""

import os
import struct
import time

from harness import Client, Responder, check, run

REFERENCE = os.environ.get("ZANDREL_REFERENCE_BINARY", "")


MODES = {
    "plain mode: host and target replies are equal": [],
    "plus mode: equal but for the clock, which is big-endian": ["--plus"],
    "plus-us mode: equal but for the clock, which is big-endian":
        ["--plus-us"],
}
FAMILIES = {"IPv4": "127.0.0.1", "IPv6": "::1"}


def compare(mode, address):
    plus = bool(mode)
    micros = mode == ["--plus-us"]

    def case():
        check(os.access(REFERENCE, os.X_OK),
              f"no host build at {REFERENCE!r}: build the host preset first")
        Responder("--local", address, "--port", "7001", *mode,
                  binary=REFERENCE, wrapper=[]).wait_ready("7001")
        Responder("--local", address, "--port", "7002",
                  *mode).wait_ready("7002")
        datagrams = [b"", b"abc", bytes(range(10)), os.urandom(20),
                     os.urandom(1500)]
        for data in datagrams:
            replies = []
            for port in (7001, 7002):
                client = Client(address)
                replies.append((client.echo(data, (address, port)),
                                time.time()))
            (host, host_now), (target, target_now) = replies
            check(len(host) == len(target), f"lengths {len(host)} "
                  f"and {len(target)} for {len(data)} bytes")
            if not plus or len(data) <= 8:
                check(host == target, f"{len(data)} bytes differ")
                continue
            check(host[:8] == target[:8], "bytes 0 to 7 differ")
            check(host[16:] == target[16:], "bytes from 16 on differ")
            for reply, now in ((host, host_now), (target, target_now)):
                if len(reply) >= 16 and micros:
                    received, replied = struct.unpack(">II", reply[8:16])
                    now_micros = int(now * 1e6)
                    check((now_micros - replied) % 2 ** 32 < 500_000 and
                          900_000 < (replied - received) % 2 ** 32 < 2_500_000,
                          f"times {received} {replied} are not big-endian "
                          f"microseconds a second apart near {now_micros}")
                elif len(reply) >= 16:
                    received, replied = struct.unpack(">II", reply[8:16])
                    check(int(now) - 3 <= received <= replied <= int(now),
                          f"times {received} {replied} are not "
                          f"big-endian seconds near {int(now)}")
    return case


run({f"{family}, {name}": compare(mode, address)
     for name, mode in MODES.items()
     for family, address in FAMILIES.items()})
