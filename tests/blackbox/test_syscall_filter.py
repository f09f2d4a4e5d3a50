# SPDX-License-Identifier: ISC
"""Once started, the responder confines its system calls to what its loop
and its exits make (Seccomp: 2 in its status, where the build and the kernel
allow; not under qemu's user mode, which refuses it). A call outside the
list fails with EPERM instead of killing: a preloaded shim makes one
(socket) in the middle of a report pass, and the datagram is still answered
and reported, and the next one too.
"""

import os

from harness import (FILTERED, Client, Responder, can_preload, check,
                     check_filter_state, preloaded, run, wait_report)

SHIM = os.environ.get("ZANDREL_FORBIDDEN_SHIM", "")
RESULT = "/var/forbidden-call"


def filter_state():
    with Responder("--plus") as responder:
        responder.wait_ready()
        check_filter_state(responder.process.pid)
        check(Client().echo(b"f" * 20)[:4] == b"f" * 4, "not answered")


def forbidden_call_fails_softly():
    with preloaded(SHIM, env={"ZANDREL_FORBIDDEN_RESULT": RESULT}) as \
            responder:
        responder.wait_ready()
        client = Client()
        check(client.echo(b"s" * 10) == b"s" * 10, "first not answered")
        wait_report([1, 1, 18, 18])
        with open(RESULT) as result:
            name, descriptor, error = result.read().split()
        if FILTERED:
            check((descriptor, error) == ("-1", "1"),
                  f"socket gave {descriptor}, errno {error}: not EPERM")
        else:
            check(int(descriptor) >= 0, f"socket failed, errno {error}")
        check(client.echo(b"t" * 12) == b"t" * 12, "second not answered")
        wait_report([2, 2, 38, 38])
        check(responder.process.poll() is None, "the responder ended")
        check(responder.output.count(b"\n") == 1,
              f"output {responder.output!r}")


CASES = {"the filter is in place once started": filter_state}
# A static binary has no loader to preload the shim into.
if can_preload():
    CASES["a refused call fails with EPERM and the pass goes on"] = \
        forbidden_call_fails_softly
else:
    print("SKIP a refused call fails with EPERM: the binary is static, "
          "the dynamic builds run it")
run(CASES)
