# SPDX-License-Identifier: ISC
"""With the C library's fstat failing with ENOSYS (one that makes it with
statx alone, on a kernel before 4.11), the responder makes the kernel's
oldest status call itself, and every rule that looks at the report still
holds: the report is rewritten in place as it grows and shrinks, another
user's file planted before the start is moved aside, root's link is
followed, and a second name of root's file is refused, untouched. A
preloaded shim takes fstat away.
"""

import os

from harness import (REPORT, Client, check, preloaded, read_report,
                     report_counts, run, skip_without_loader, wait_report)

SHIM = os.environ.get("ZANDREL_FSTAT_SHIM", "")
NOBODY = 65534
ROOTS_FILE = b"root's own file\n"


def rewritten_in_place():
    with preloaded(SHIM) as responder:
        responder.wait_ready()
        inode = os.stat(REPORT).st_ino
        client = Client()
        for data in (b"a" * 1000, b"b"):
            check(client.echo(data) == data, "not answered")
        wait_report([2, 2, 1017, 1017])
        check(os.stat(REPORT).st_ino == inode, "report replaced")
        check(report_counts() == [2, 2, 1017, 1017], "report differs")


def planted_file_moved_aside():
    os.chmod("/var", 0o1777)
    with open(REPORT, "wb") as planted:
        planted.write(b"planted\n")
    os.chown(REPORT, NOBODY, NOBODY)
    with preloaded(SHIM) as responder:
        responder.wait_ready()
        aside = f"{REPORT}.moved-{responder.process.pid}"
        check(responder.output.startswith(
            f"{REPORT} held another user's file, moved to {aside}\n"
            .encode()), f"output {responder.output!r}")
        check(Client().echo(b"m") == b"m", "not answered")
        wait_report([1, 1, 9, 9])
    with open(aside, "rb") as planted:
        check(planted.read() == b"planted\n", "the planted file was written")


def roots_link_followed():
    os.mkdir("/var/root-only", 0o700)
    os.symlink("/var/root-only/report", REPORT)
    with preloaded(SHIM) as responder:
        responder.wait_ready()
        check(Client().echo(b"l" * 4) == b"l" * 4, "not answered")
        wait_report([1, 1, 12, 12])
    check(os.path.islink(REPORT), "the link was replaced")


def second_name_refused():
    os.mkdir("/var/root-only", 0o700)
    precious = "/var/root-only/precious"
    with open(precious, "wb") as kept:
        kept.write(ROOTS_FILE)
    with preloaded(SHIM) as responder:
        responder.wait_ready()
        os.unlink(REPORT)
        os.link(precious, REPORT)
        check(Client().echo(b"s") == b"s", "not answered")
        check(responder.wait_exit(5) == 1, "still running")
        check(responder.output.endswith(b"\nCannot open log file"),
              f"output {responder.output!r}")
    with open(precious, "rb") as kept:
        check(kept.read() == ROOTS_FILE, "root's file was written")


skip_without_loader()
run({
    "the report rewritten in place as it grows and shrinks":
        rewritten_in_place,
    "another user's file planted before the start is moved aside":
        planted_file_moved_aside,
    "root's link is followed": roots_link_followed,
    "a second name of root's file is refused, untouched":
        second_name_refused,
}, real_root=True)
