# SPDX-License-Identifier: ISC
"""Whatever another process does to the report between two datagrams, the
next pass leaves exactly its own three lines: after a note was appended,
after the file was cut to half, after it was replaced by a longer file, and
when it was replaced by a FIFO, whose reader then gets those three lines.
"""

import os
import time

from harness import (REPORT, Client, Responder, check, read_report, run,
                     wait_report)


def append_note():
    with open(REPORT, "ab") as report:
        report.write(b"# agent note: collected 12:00\n")


def cut_to_half():
    os.truncate(REPORT, os.path.getsize(REPORT) // 2)


def replace_with_longer():
    with open(REPORT + ".new", "wb") as other:
        other.write(b"x" * 300 + b"\n")
    os.rename(REPORT + ".new", REPORT)


def replace_with_fifo():
    os.unlink(REPORT)
    os.mkfifo(REPORT)
    # Open before the pass, so that the responder's open finds a reader.
    return os.open(REPORT, os.O_RDONLY | os.O_NONBLOCK)


def drain(reader, timeout=5.0):
    """Everything written to the FIFO until its writer closes it."""
    text, deadline = b"", time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            chunk = os.read(reader, 4096)
        except BlockingIOError:
            chunk = None
        if chunk:
            text += chunk
        elif chunk == b"" and text:
            return text
        else:
            time.sleep(0.01)
    raise AssertionError(f"FIFO not closed; read so far {text!r}")


def meddled(meddle):
    def case():
        with Responder() as responder:
            responder.wait_ready()
            client = Client()
            client.echo(b"a" * 10)
            wait_report([1, 1, 18, 18])
            first_line = read_report().split(b"\n")[0]
            reader = meddle()
            # A longer report and one of the same length.
            for data, counts in ((b"b" * 100, [2, 2, 126, 126]),
                                 (b"c" * 100, [3, 3, 234, 234])):
                check(client.echo(data) == data, "datagram not answered")
                if reader is None:
                    wait_report(counts)
                    text = read_report()
                else:
                    text = drain(reader)
                lines = text.split(b"\n")
                check(len(lines) == 4 and lines[3] == b"" and
                      lines[0] == first_line and
                      [int(n) for n in lines[2].split()] == counts,
                      f"not exactly the three lines of the pass: {text!r}")
            if reader is not None:
                os.close(reader)
    return case


run({
    "a note appended": meddled(append_note),
    "cut to half": meddled(cut_to_half),
    "replaced by a longer file": meddled(replace_with_longer),
    "replaced by a FIFO that a reader drains": meddled(replace_with_fifo),
})
