# SPDX-License-Identifier: ISC
"""A FIFO at the report's name never stalls or ends the responder. Without
a reader the pass's report is dropped quietly and the next datagram is
answered within its hold; a reader that goes away between the open and the
write (a preloaded shim holds the write until the test has closed it) costs
that pass alone, not the process (SIGPIPE); a reader that stays gets every
pass.
"""

import os
import time

from harness import (REPORT, SLOW, Client, Responder, can_preload, check,
                     preloaded, run)

SHIM = os.environ.get("ZANDREL_READER_GONE_SHIM", "")
IN_WRITE = "/var/in-write"
GONE = "/var/reader-gone"


def still_answering(responder, client, count):
    for n in range(count):
        data = bytes([0x41 + n]) * 16
        check(client.echo(data) == data, f"datagram {n + 1} not answered")
    check(responder.process.poll() is None,
          f"ended with {responder.process.poll()}")
    check(responder.output.count(b"\n") == 1,
          f"more than the banner: {responder.output!r}")


def no_reader():
    os.mkfifo(REPORT)
    with Responder() as responder:
        responder.wait_ready()
        still_answering(responder, Client(), 3)


def reader_stays():
    os.mkfifo(REPORT)
    reader = os.open(REPORT, os.O_RDONLY | os.O_NONBLOCK)
    try:
        with Responder() as responder:
            responder.wait_ready()
            still_answering(responder, Client(), 2)
            deadline = time.monotonic() + (3.0 if SLOW else 1.0)
            text = b""
            while text.count(b"\n") < 6 and time.monotonic() < deadline:
                try:
                    text += os.read(reader, 4096)
                except BlockingIOError:
                    time.sleep(0.01)
    finally:
        os.close(reader)
    lines = text.split(b"\n")
    check(len(lines) == 7 and lines[2] == b"1 1 24 24" and
          lines[5] == b"2 2 48 48", f"reader got {text!r}")


def reader_gone_mid_write():
    os.mkfifo(REPORT)
    settings = {"ZANDREL_FIFO": REPORT, "ZANDREL_FIFO_IN_WRITE": IN_WRITE,
                "ZANDREL_FIFO_GONE": GONE}
    reader = os.open(REPORT, os.O_RDONLY | os.O_NONBLOCK)
    with preloaded(SHIM, env=settings) as responder:
        responder.wait_ready()
        client = Client()
        check(client.echo(b"g" * 16) == b"g" * 16, "first not answered")
        deadline = time.monotonic() + (5.0 if SLOW else 2.0)
        while not os.path.exists(IN_WRITE) and time.monotonic() < deadline:
            time.sleep(0.01)
        check(os.path.exists(IN_WRITE), "the report's write never came")
        os.close(reader)
        open(GONE, "w").close()
        still_answering(responder, client, 2)


CASES = {
    "a FIFO without a reader: each next datagram answered in its hold":
        no_reader,
    "a reader that stays gets every pass": reader_stays,
}
# A static binary has no loader to preload the shim into.
if can_preload():
    CASES["a reader gone between open and write costs only that pass"] = \
        reader_gone_mid_write
else:
    print("SKIP a reader gone between open and write: the binary is static, "
          "the dynamic builds run it")
run(CASES)
