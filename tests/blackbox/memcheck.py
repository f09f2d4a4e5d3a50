# SPDX-License-Identifier: ISC
"""Under valgrind's memcheck, a run of a few datagrams in each mode shows no
memory error and no leak, up to the process's own end when the report can
no longer be opened. valgrind runs inside the process and makes calls of its
own, so the run goes without the system-call filter (a preloaded shim makes
the kernel refuse it).
"""

import os
import shutil
import tempfile

from harness import REPORT, Client, Responder, check, run, wait_report


def memcheck(*arguments):
    def case():
        logs = tempfile.mkdtemp(prefix="zandrel-memcheck-")
        log = os.path.join(logs, "memcheck.log")
        try:
            wrapper = ["valgrind", "--error-exitcode=99", "--leak-check=full",
                       "--show-leak-kinds=all", "--errors-for-leak-kinds=all",
                       f"--log-file={log}"]
            # valgrind's own calls in the process would meet the filter.
            shim = os.environ.get("ZANDREL_SECCOMP_REFUSED_SHIM", "")
            check(os.path.exists(shim), f"no shim at {shim!r}")
            with Responder(*arguments, wrapper=wrapper,
                           env={"LD_PRELOAD": shim}) as responder:
                responder.wait_ready(timeout=15)
                client = Client()
                for data in (b"", b"x" * 20, os.urandom(1500)):
                    client.echo(data)
                wait_report([3, 3, 8 + 28 + 1032, 8 + 28 + 1032])
                # The next pass cannot open the report and ends the process.
                os.unlink(REPORT)
                os.mkdir(REPORT)
                client.echo(b"last")
                status = responder.wait_exit(15)
                with open(log) as text:
                    report = text.read()
                check(status == 1, f"status {status}:\n{report}")
                check("ERROR SUMMARY: 0 errors" in report, report)
        finally:
            shutil.rmtree(logs)
    return case


run({
    "plain mode under memcheck": memcheck(),
    "plus mode under memcheck": memcheck("--plus", "--src", "127.0.0.1"),
})
