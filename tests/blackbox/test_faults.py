# SPDX-License-Identifier: ISC
"""Bad input and load: datagrams of every awkward size in both modes, a
flood far beyond one per second, a reader racing the report's rewrites, and
senders on the small services' ports, which are never answered.
"""

import os
import re
import struct
import time

from harness import (LATE, SLOW, Client, Responder, check, check_hold,
                     report_counts, resident_anonymous_kib, run,
                     wait_report, REPORT)

TIME_TEXT = re.compile(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}")
SIZES = [0, 1, 4, 5, 10, 15, 16, 17, 1023, 1024, 1025, 65507]


def sizes(plus, chunk):
    def case():
        with Responder(*(["--plus"] if plus else [])) as responder:
            responder.wait_ready()
            client = Client()
            bytes_received = 0
            for count, size in enumerate(chunk, 1):
                data = os.urandom(size)
                reply = client.echo(data)
                kept = data[:1024]
                check(len(reply) == len(kept),
                      f"{size} bytes: reply of {len(reply)}")
                if plus:
                    check(reply[:4] == kept[:4] and reply[16:] == kept[16:],
                          f"{size} bytes: bytes outside the stamps changed")
                    stamps = struct.pack(">I", count - 1)
                    check(reply[4:8] == stamps[:max(0, len(kept) - 4)],
                          f"{size} bytes: sequence {reply[4:8]!r}")
                else:
                    check(reply == kept, f"{size} bytes: reply differs")
                bytes_received += min(size, 1024) + 8
                wait_report([count, count, bytes_received, bytes_received])
    return case


def flood():
    with Responder() as responder:
        responder.wait_ready()
        client = Client()
        check(client.echo(b"warm-up") == b"warm-up", "no reply to warm-up")
        wait_report([1, 1, 15, 15])
        memory_before = resident_anonymous_kib(responder.process.pid)
        payloads = [struct.pack(">I", i) + bytes([i % 251]) * 28
                    for i in range(300)]
        started = client.send_burst(payloads)
        arrivals, indexes = [], []
        while time.monotonic() - started < 6.0:
            reply = client.receive(max(0.01, 6.0 - (time.monotonic() - started)))
            if reply is None:
                break
            index = struct.unpack(">I", reply[0][:4])[0]
            check(index < 300 and reply[0] == payloads[index],
                  "reply is not a datagram as sent")
            arrivals.append(client.arrived_at)
            indexes.append(index)
        check(responder.process.poll() is None, "responder died")
        check(4 <= len(indexes) <= 7, f"{len(indexes)} replies in 6 s")
        check(indexes == sorted(indexes), f"out of order: {indexes}")
        for earlier, later in zip(arrivals, arrivals[1:]):
            check_hold(later - earlier, "reply spacing")
        received, replied, bytes_in, bytes_out = report_counts()
        check(received == replied and bytes_in == bytes_out,
              "the only sender was not always answered")
        check(abs(replied - 1 - len(indexes)) <= 1,
              f"report counts {replied} replies, client saw "
              f"{len(indexes)} + 1")
        memory_after = resident_anonymous_kib(responder.process.pid)
        allowed = 256 if SLOW else 4
        check(memory_after - memory_before <= allowed,
              f"RssAnon grew from {memory_before} to {memory_after} KiB")


def count_lines(sizes):
    """The third line after each datagram, with its line feed."""
    lines, received = [], 0
    for count, size in enumerate(sizes, 1):
        received += size + 8
        lines.append(b"%d %d %d %d\n" % (count, count, received, received))
    return lines


def racing_read_fault(text, lines):
    """What is wrong with one read that raced the rewrites, or None. It finds
    a whole report, whose third line is one of lines; only while the report
    grows may part of the next line's tail follow it."""
    parts = text.split(b"\n", 3)
    if len(parts) < 4:
        return f"fewer than three lines: {text!r}"
    third, rest = parts[2] + b"\n", parts[3]
    if not all(TIME_TEXT.fullmatch(part) for part in parts[:2]):
        return f"time texts cut: {text!r}"
    if third not in lines:
        return f"third line cut or unknown: {text!r}"
    index = lines.index(third)
    tail = lines[index + 1][len(third):] if index + 1 < len(lines) else b""
    if rest and not tail.startswith(rest):
        return f"more than part of the new last line follows: {text!r}"
    return None


def racing_reader():
    sizes = [5] + [10 ** (i % 4) for i in range(10)]
    lines = count_lines(sizes)
    with Responder() as responder:
        responder.wait_ready()
        client = Client()
        client.echo(b"first")  # creates the file; the race is on rewrites
        wait_report([1, 1, 13, 13])
        inode = os.stat(REPORT).st_ino
        for size in sizes[1:]:
            client.send(bytes([size % 251]) * size)
        reads = 0
        deadline = time.monotonic() + 10 + 4 * LATE + 3
        while time.monotonic() < deadline:
            # One read, as an agent takes a file this small.
            descriptor = os.open(REPORT, os.O_RDONLY)
            try:
                text = os.read(descriptor, 4096)
                check(os.fstat(descriptor).st_ino == inode,
                      "report replaced by another file")
            finally:
                os.close(descriptor)
            reads += 1
            fault = racing_read_fault(text, lines)
            check(fault is None, f"read {reads}: {fault}")
            if text.split(b"\n")[2] + b"\n" == lines[-1]:
                break
        wait_report([int(n) for n in lines[-1].split()])
        check(reads > 1000, f"only {reads} reads")


def service_ports():
    # Bound to 127.0.0.1 only, so a sender can use port 7 on 127.0.0.2.
    with Responder("--local", "127.0.0.1") as responder:
        responder.wait_ready()
        for port in (7, 13, 19, 37):
            chargen = Client("127.0.0.2", port)
            chargen.send(b"loop?")
            chargen.expect_silence(1.0 + LATE + 0.2)
        wait_report([4, 0, 52, 0])
        check(Client().echo(b"ok") == b"ok", "ordinary port not answered")
        wait_report([5, 1, 62, 10])


run({
    **{f"sizes {chunk[0]} to {chunk[-1]}, {'plus' if plus else 'plain'}":
       sizes(plus, chunk)
       for plus in (False, True) for chunk in (SIZES[:4], SIZES[4:8],
                                               SIZES[8:])},
    "flood of 300: paced, in order, counted, no growth": flood,
    "reader racing the rewrites": racing_reader,
    "senders on service ports are not answered": service_ports,
})
