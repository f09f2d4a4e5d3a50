# SPDX-License-Identifier: ISC
"""Started as the real root with --user, the responder binds port 7 as root
and then runs as that user alone: its real, effective and saved ids are the
user's and group's, it has no supplementary group and no capability, its
system calls are confined where the build and the kernel allow, and the
report it writes is that user's. A user it cannot find, or a report that
root owns and the user may not write, ends it with its line and status 1.
"""

import os

from harness import (BINARY, REPORT, SLOW, Client, Responder, check,
                     check_filter_state, process_status, run, sh, wait_report)

USER = "zandrel-case"
USER_ID = 64100
GROUP_ID = 64200
UNLISTED_ID = 64300  # a number that no passwd line names


def private_user():
    """A passwd and a group file with the case's user, seen by this case's
    mount namespace alone."""
    for name, line in (("passwd", f"{USER}:x:{USER_ID}:{GROUP_ID}::"
                                  f"/nonexistent:/usr/sbin/nologin\n"),
                       ("group", f"{USER}:x:{GROUP_ID}:\n"
                                 f"extra:x:64201:{USER}\n")):
        copy = f"/var/case-{name}"
        with open(f"/etc/{name}") as system, open(copy, "w") as private:
            private.write(system.read() + line)
        sh(f"mount --bind {copy} /etc/{name}")
    # Anyone may create the report, as where /var points to /tmp.
    os.chmod("/var", 0o1777)


def runs_as(user, uid, gid):
    def case():
        private_user()
        with Responder("--user", user) as responder:
            responder.wait_ready()
            status = process_status(responder.process.pid)
            ids = f"{uid}\t{uid}\t{uid}\t{uid}"
            check(status["Uid"] == ids, f"Uid {status['Uid']!r}")
            groups = f"{gid}\t{gid}\t{gid}\t{gid}"
            check(status["Gid"] == groups, f"Gid {status['Gid']!r}")
            check(status["Groups"] == "", f"Groups {status['Groups']!r}")
            check(int(status["CapEff"], 16) == 0,
                  f"CapEff {status['CapEff']}")
            check(int(status["CapPrm"], 16) == 0,
                  f"CapPrm {status['CapPrm']}")
            check_filter_state(responder.process.pid)
            check(Client().echo(b"u" * 12) == b"u" * 12, "not answered")
            wait_report([1, 1, 20, 20])
            owner = os.stat(REPORT)
            check((owner.st_uid, owner.st_gid) == (uid, gid),
                  f"report owned by {owner.st_uid}:{owner.st_gid}")
    return case


def unknown_user():
    with Responder("--user", "nosuch") as responder:
        status = responder.wait_exit(15 if SLOW else 5)
        check(status == 1, f"status {status}")
        expected = f"{BINARY}: cannot switch to user nosuch \n".encode()
        check(responder.output == expected, f"output {responder.output!r}")


def roots_report_refused():
    """A report left by a run as root: the user may not open it."""
    private_user()
    with open(REPORT, "wb") as report:
        report.write(b"old\n")
    os.chmod(REPORT, 0o644)
    with Responder("--user", USER) as responder:
        responder.wait_ready()
        check(Client().echo(b"r" * 8) == b"r" * 8, "not answered")
        status = responder.wait_exit(15 if SLOW else 5)
        check(status == 1, f"status {status}")
        check(responder.output.endswith(b"\nCannot open log file"),
              f"output {responder.output!r}")
    with open(REPORT, "rb") as report:
        check(report.read() == b"old\n", "root's report was written")


run({
    "a named user's ids, no groups, no capabilities, its own report":
        runs_as(USER, USER_ID, GROUP_ID),
    "a user number without a passwd line is user and group alike":
        runs_as(str(UNLISTED_ID), UNLISTED_ID, UNLISTED_ID),
    "an unknown user stops the start with its line": unknown_user,
    "a report of root's cannot be opened by the user": roots_report_refused,
}, real_root=True)
