# SPDX-License-Identifier: ISC
"""The reflector's Error Estimate follows the clock's state as the kernel
reports it: S set only while it counts the clock synchronised, a Multiplier
covering the estimated error then and the maximum error otherwise, Z with
--ptp, and PTP times on the TAI scale by the kernel's offset. The state
comes from a preloaded shim; each row is the state ("STATUS ESTERROR
MAXERROR TAI", errors in microseconds), the reflector's arguments and the
Error Estimate word the replies must carry.
"""

import os

from harness import (SLOW, check, preloaded, run, skip_without_loader)
from stamp import STAMP_PORT, Sender, check_reply

SHIM = os.environ.get("ZANDREL_CLOCK_STATE_SHIM", "")

TABLE = {
    "synchronised, 1 us": ("0 1 500 0", [], 0x8587, (True, 1e-6, 5e-4, 0)),
    "synchronised, no error": ("0 0 500 0", [], 0x8001, (True, 0, 5e-4, 0)),
    "a leap second pending, PTP, TAI 37 s": (
        "1 1000 2000 37", ["--ptp"], 0xcf84,
        (True, 1e-3, 2e-3, 37)),
    "unsynchronised: the maximum error": (
        "5 1 16000000 0", [], 0x1d80, (False, 1e-6, 16.0, 0)),
    "no answer: 16 s, unsynchronised": (
        "-1 0 0 0", ["--ptp"], 0x5d80, (False, 0, 16.0, 0)),
}


def estimate(state, arguments, word, clock):
    def case():
        responder = preloaded(SHIM, "--stamp", *arguments,
                              env={"ZANDREL_CLOCK_STATE": state})
        responder.wait_ready(str(STAMP_PORT))
        sender = Sender("127.0.0.1")
        for sequence in range(3):
            sent, t1, reply = sender.exchange(("127.0.0.1", STAMP_PORT),
                                              sequence)
            got = int.from_bytes(reply[0][12:14], "big")
            check(got == word, f"Error Estimate {got:#06x}, expected "
                  f"{word:#06x}")
            check_reply(sent, t1, reply, sequence, ptp="--ptp" in arguments,
                        slow=SLOW, clock=clock)
    return case


if __name__ == "__main__":
    skip_without_loader()
    run({name: estimate(*row) for name, row in TABLE.items()})
