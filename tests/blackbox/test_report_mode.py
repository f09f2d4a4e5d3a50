# SPDX-License-Identifier: ISC
"""The report that the responder creates has mode 0644 whatever umask it
was started with: others may read the counts, and nobody but its owner may
rewrite them for the management agent to read.
"""

import os
import stat

from harness import EMULATOR, REPORT, Client, Responder, check, run, wait_report


def created_with(umask):
    def case():
        wrapper = ["sh", "-c", f'umask {umask:03o}; exec "$@"', "sh"]
        with Responder(wrapper=wrapper + EMULATOR) as responder:
            responder.wait_ready()
            check(Client().echo(b"m" * 4) == b"m" * 4, "not answered")
            wait_report([1, 1, 12, 12])
        mode = stat.S_IMODE(os.stat(REPORT).st_mode)
        check(mode == 0o644, f"mode {mode:o}")
    return case


run({f"under umask {umask:03o} the report is mode 644": created_with(umask)
     for umask in (0o000, 0o077, 0o022)})
