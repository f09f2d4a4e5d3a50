# SPDX-License-Identifier: ISC
"""The report file: three lines rewritten in place after every datagram,
untouched before the first, with fixed-width UTC time texts; when it cannot
be opened, the datagram is still answered and the process stops with the
bare line "Cannot open log file" and status 1.
"""

import os
import re
import time

from harness import (BINARY, REPORT, Client, Responder, check, read_report,
                     run, sends_refused, sh, wait_report, wall_time)

TIME_TEXT = re.compile(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}")


def time_texts_and_inode():
    with open(REPORT, "wb") as old:
        old.write(b"left by an earlier run\n")
    inode = os.stat(REPORT).st_ino
    with Responder() as responder:
        responder.wait_ready()
        check(read_report() == b"left by an earlier run\n",
              "report touched before the first datagram")
        client = Client()
        before = time.time()
        client.echo(b"a" * 10)
        wait_report([1, 1, 18, 18])
        first, latest, _, _ = read_report().split(b"\n")
        for text in (first, latest):
            check(TIME_TEXT.fullmatch(text), f"time text {text!r}")
        gap = wall_time(latest) - wall_time(first)
        check(0 <= gap < 0.1, f"first and latest readings differ by {gap} s")
        skew = abs(wall_time(first) - before)
        check(skew < 1, f"not UTC now: {first!r}")
        client.echo(b"b")
        wait_report([2, 2, 27, 27])
        first_again, latest_again, _, _ = read_report().split(b"\n")
        check(first_again == first, "first arrival changed")
        check(wall_time(latest_again) - wall_time(latest) >= 0.95,
              "latest arrival not newer")
        check(os.stat(REPORT).st_ino == inode, "report replaced, not rewritten")


def unopenable_report(prepare):
    def case():
        with Responder() as responder:
            responder.wait_ready()
            prepare()
            check(Client().echo(b"z" * 100) == b"z" * 100, "not answered")
            status = responder.wait_exit(5)
            check(status == 1, f"status {status}")
            check(responder.output ==
                  BINARY.encode() + b": waiting for data on port UDP 7\n"
                  b"Cannot open log file", f"output {responder.output!r}")
            check(responder.errors == b"", f"stderr {responder.errors!r}")
    return case


def failed_send_not_counted():
    with Responder("--src", "127.0.0.2") as responder:
        responder.wait_ready()
        client = Client("127.0.0.2")
        with sends_refused():
            client.send(b"q" * 100)
            client.expect_silence(2.0)
            wait_report([1, 0, 108, 0])
        check(client.echo(b"r" * 100) == b"r" * 100, "loop did not go on")
        wait_report([2, 1, 216, 108])


run({
    "report texts, untouched before first, same inode": time_texts_and_inode,
    "read-only /var stops after answering":
        unopenable_report(lambda: sh("mount -o remount,ro /var")),
    "report path made a directory after the start":
        unopenable_report(lambda: (os.unlink(REPORT), os.mkdir(REPORT))),
    "a send that fails is not a reply": failed_send_not_counted,
})
