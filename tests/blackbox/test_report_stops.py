# SPDX-License-Identifier: ISC
"""A stop at the worst moment of a report rewrite: a preloaded shim pauses
the responder right after the first of the two calls of a growing or a
shrinking pass, takes one read of the report there, and may raise a stop
signal. That read finds only what a racing agent may see; the signal acts
once the pass is done, so at rest the file is exactly its three lines. Only
SIGKILL can leave the rewrite unfinished, and the next run's first pass
mends the file.
"""

import os
import resource
import signal

from harness import (REPORT, Client, Responder, check, preloaded, read_report,
                     run, skip_without_loader, wait_report)

SHIM = os.environ.get("ZANDREL_STOP_SHIM", "")
SNAPSHOTS = "/var/stop-reads"
NOTE = b"# agent note: collected 12:00\n"


def shimmed(stop_at, stop_signal):
    settings = {"ZANDREL_STOP_AT": str(stop_at),
                "ZANDREL_STOP_SIGNAL": str(int(stop_signal or 0)),
                "ZANDREL_STOP_REPORT": REPORT,
                "ZANDREL_STOP_SNAPSHOT": SNAPSHOTS}
    return preloaded(SHIM, env=settings)


def snapshots():
    with open(SNAPSHOTS, "rb") as stored:
        data = stored.read()
    reads = []
    while data:
        header, data = data.split(b"\n", 1)
        length = int(header)
        reads.append(data[:length])
        data = data[length:]
    return reads


# Pass 1 leaves its report; between the passes another process may change
# the file; pass 2 is the one stopped after its first write.
PASSES = {
    # "1 1 9 9" grows to "2 2 117 117": its tail first, then the whole text.
    "growing": (b"a", lambda: None, b"b" * 100, [2, 2, 117, 117]),
    # The same length as before, but after a note was appended: the whole
    # text, then the cut.
    "shrinking": (b"a" * 10, lambda: open(REPORT, "ab").write(NOTE),
                  b"b", [2, 2, 27, 27]),
}


def stopped(kind, stop_signal):
    first, meddle, second, counts = PASSES[kind]

    def case():
        check(os.path.exists(SHIM), f"no shim at {SHIM!r}")
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        with shimmed(2, stop_signal) as responder:
            responder.wait_ready()
            client = Client()
            client.echo(first)
            wait_report([1, 1, len(first) + 8, len(first) + 8])
            meddle()
            before = read_report()
            check(client.echo(second) == second, "second datagram not answered")
            if stop_signal:
                status = responder.wait_exit(5)
                check(status == -stop_signal,
                      f"ended with {status}, not by signal {stop_signal}")
            else:
                wait_report(counts)
            after = read_report()
            lines = after.split(b"\n")
            check(len(lines) == 4 and lines[3] == b"" and
                  lines[2] == b" ".join(b"%d" % n for n in counts),
                  f"at rest: {after!r}")
            check(lines[0] == before.split(b"\n")[0], "first arrival changed")
            # What a read found right after the first call: for a growing
            # report the old one and part of the new last line, for a
            # shrinking one the new report and the rest of the old text.
            if kind == "growing":
                allowed = {before + after[len(before):]}
            else:
                allowed = {after + before[len(after):]}
            for seen in snapshots():
                check(seen in allowed | {before, after},
                      f"a read in the stop found {seen!r}, before {before!r}")
    return case


def killed_then_mended():
    first, _, second, _ = PASSES["growing"]
    with shimmed(2, signal.SIGKILL) as responder:
        responder.wait_ready()
        client = Client()
        client.echo(first)
        wait_report([1, 1, 9, 9])
        before = read_report()
        client.send(second)
        status = responder.wait_exit(5)
        check(status == -signal.SIGKILL, f"ended with {status}")
    left = read_report()
    check(left.startswith(before) and len(left) > len(before),
          f"the kill left {left!r}, expected the old report and a fragment")
    with Responder() as responder:
        responder.wait_ready()
        Client().echo(b"c")
        wait_report([1, 1, 9, 9])


skip_without_loader()
run({
    "killed after its first write, the next run mends the report":
        killed_then_mended,
    **{f"{kind} pass paused after its first write": stopped(kind, None)
       for kind in PASSES},
    **{f"{kind} pass, {stop.name} after its first write, report whole":
       stopped(kind, stop)
       for kind in PASSES
       for stop in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP,
                    signal.SIGQUIT)},
})
