# SPDX-License-Identifier: ISC
"""A C library's abort() under the system-call filter still ends the
responder by SIGABRT, status 134 from a shell, and not by a fault that hides
the cause: a preloaded shim fails the stack protector's check in the middle
of the loop, once the filter is in (where the build and the kernel allow
it).
"""

import os
import signal

from harness import (EMULATOR, SLOW, Client, Responder, check,
                     check_filter_state, run, skip_without_loader)

SHIM = os.environ.get("ZANDREL_STACK_SHIM", "")
# The shell reports the status; no core file is written for it.
SHELL = ["sh", "-c", 'ulimit -c 0; "$@"; echo "status $?" >&2', "sh"]


def shell_child(pid):
    """The responder that the shell started: its one child."""
    for _ in range(200):
        with open(f"/proc/{pid}/task/{pid}/children") as children:
            found = children.read().split()
        if found:
            return int(found[0])
        os.sched_yield()
    return pid


def stack_check_fails_under_the_filter():
    preload = (["-E", f"LD_PRELOAD={SHIM}"] if EMULATOR else [])
    env = None if EMULATOR else {"LD_PRELOAD": SHIM}
    with Responder(wrapper=SHELL + EMULATOR + preload, env=env) as responder:
        responder.wait_ready()
        child = shell_child(responder.process.pid)
        try:
            check_filter_state(child)
            Client().send(b"a" * 16)
            responder.wait_exit(15 if SLOW else 5)
        finally:
            # One that did not end is ended here, with the shell.
            if child != responder.process.pid:
                try:
                    os.kill(child, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        errors = responder.errors.decode(errors="replace")
        check(errors.endswith(f"status {128 + signal.SIGABRT}\n"),
              f"standard error {errors!r}")
        check(b"Cannot open log file" not in responder.output,
              f"output {responder.output!r}")


skip_without_loader()
run({"a failed stack check ends the process by SIGABRT":
     stack_check_fails_under_the_filter})
