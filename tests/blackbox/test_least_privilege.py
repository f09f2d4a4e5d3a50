# SPDX-License-Identifier: ISC
"""Started as the real root with --user, the responder binds port 7 as root
and then runs as that user alone: its real, effective and saved ids are the
user's and the group that passwd gives it, it has none of the supplementary
groups it was started with and no capability, its system calls are
confined where the build and the kernel allow, and the report it writes is
that user's. A user number that passwd lists runs in that line's group; one
that it does not list is its own group; a user named last in a passwd file
of 70 KiB is found, as are a user on a line over 1 KiB, the first of two
lines of one name behind a long one, and an empty name's line for an empty
--user, as the C library finds them. Before it leaves root, the responder hands the report to
the user, mode 0644, when root or the user owns it and it has one name;
a report of a third user, or a root file with a second name, is moved aside
untouched and a new report made, the user's. A user it cannot find, an account of user 0, and a
setuid that changes nothing end the start with its line and status 1.
"""

import os
import stat

from harness import (BINARY, EMULATOR, REPORT, SLOW, Client, Responder,
                     can_preload, check, check_filter_state, process_status,
                     run, sh, wait_report)

USER = "zandrel-case"
USER_ID = 64100
GROUP_ID = 64200
UNLISTED_ID = 64300  # a number that no passwd line names
THIRD_ID = 64400
SETUID_SHIM = os.environ.get("ZANDREL_SETUID_SHIM", "")
REGAIN_SHIM = os.environ.get("ZANDREL_REGAIN_SHIM", "")
# Groups the responder starts with, as a service manager may leave them: a
# skipped setgroups would keep them.
WITH_GROUPS = ["setpriv", "--groups=64201,64202", "--"] + EMULATOR


def private_user(filler=0, before=""):
    """A passwd and a group file with the case's user (after filler bytes of
    other users' lines, then the lines before) and a uid-0 account, seen by
    this case's mount namespace alone."""
    others = ""
    for i in range(1 << 20):
        if len(others) >= filler:
            break
        others += f"filler{i}:x:{20000 + i}:100:filler:/nonexistent:/bin/false\n"
    others += before
    for name, line in (("passwd", f"{others}toor:x:0:0::/root:/bin/sh\n"
                                  f"{USER}:x:{USER_ID}:{GROUP_ID}::"
                                  f"/nonexistent:/usr/sbin/nologin\n"),
                       ("group", f"{USER}:x:{GROUP_ID}:\n"
                                 f"extra:x:64201:{USER}\n")):
        copy = f"/var/case-{name}"
        with open(f"/etc/{name}") as system, open(copy, "w") as private:
            private.write(system.read() + line)
        sh(f"mount --bind {copy} /etc/{name}")
    # Anyone may create the report, as where /var points to /tmp.
    os.chmod("/var", 0o1777)


def runs_as(user, uid, gid, filler=0, before=""):
    def case():
        private_user(filler, before)
        with Responder("--user", user, wrapper=WITH_GROUPS) as responder:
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
            mode = stat.S_IMODE(owner.st_mode)
            check(mode == 0o644, f"report mode {mode:o}")
    return case


def refused(user, wrapper=None, env=None):
    def case():
        private_user()
        with Responder("--user", user, wrapper=wrapper, env=env) as responder:
            status = responder.wait_exit(15 if SLOW else 5)
            check(status == 1, f"status {status}")
            expected = f"{BINARY}: cannot switch to user {user} \n".encode()
            check(responder.output == expected,
                  f"output {responder.output!r}")
    return case


def preloading(shim):
    """The wrapper and environment that preload shim into the responder."""
    preload = ["-E", f"LD_PRELOAD={shim}"] if EMULATOR else []
    env = None if EMULATOR else {"LD_PRELOAD": shim}
    return {"wrapper": EMULATOR + preload, "env": env}


def ignored_setuid():
    """A setuid that changes nothing leaves the process root: it must stop."""
    refused(USER, **preloading(SETUID_SHIM))()


def user_zero_refused_where_root_is_not_regained(user):
    """With a setuid that succeeds and never gives root back, the check that
    root cannot be regained passes for user 0 too: only the refusal of user
    0 by name or number stops the start. The same shim lets another user
    run, so it is in force and harmless."""
    def case():
        refused(user, **preloading(REGAIN_SHIM))()
        with Responder("--user", USER, **preloading(REGAIN_SHIM)) as other:
            other.wait_ready()
            uid = process_status(other.process.pid)["Uid"]
            check(uid == f"{USER_ID}\t" * 3 + f"{USER_ID}", f"Uid {uid!r}")
    return case


def roots_report_handed_over():
    """A report left by a run as root, mode 0600: the user's from the start,
    mode 0644, and written."""
    private_user()
    with open(REPORT, "wb") as report:
        report.write(b"old\n")
    os.chmod(REPORT, 0o600)
    with Responder("--user", USER) as responder:
        responder.wait_ready()
        owner = os.stat(REPORT)
        check((owner.st_uid, owner.st_gid) == (USER_ID, GROUP_ID),
              f"report owned by {owner.st_uid}:{owner.st_gid} before a pass")
        check(stat.S_IMODE(owner.st_mode) == 0o644,
              f"report mode {stat.S_IMODE(owner.st_mode):o}")
        check(Client().echo(b"r" * 8) == b"r" * 8, "not answered")
        wait_report([1, 1, 16, 16])


def moved_aside(found, handed_from=None):
    """A file at the report's name that is not the user's to have: moved
    aside untouched before the first datagram, and a new report made, the
    user's; a root file of two names stays root's, mode 0600."""
    def case():
        private_user()
        if handed_from:
            with open(handed_from, "wb") as report:
                report.write(b"old\n")
            os.chmod(handed_from, 0o600)
            os.link(handed_from, REPORT)
        else:
            with open(REPORT, "wb") as report:
                report.write(b"old\n")
            os.chown(REPORT, THIRD_ID, THIRD_ID)
            os.chmod(REPORT, 0o644)
        old = os.stat(REPORT)
        with Responder("--user", USER) as responder:
            responder.wait_ready()
            aside = f"{REPORT}.moved-{responder.process.pid}"
            check(f"{REPORT} held {found}, moved to {aside}\n".encode()
                  in responder.output, f"output {responder.output!r}")
            report = os.stat(REPORT)
            check((report.st_uid, report.st_gid) == (USER_ID, GROUP_ID),
                  f"report owned by {report.st_uid}:{report.st_gid}")
            check(report.st_ino != old.st_ino, "the old file kept as report")
            check(Client().echo(b"r" * 8) == b"r" * 8, "not answered")
            wait_report([1, 1, 16, 16])
        kept = os.stat(handed_from or aside)
        check((kept.st_uid, stat.S_IMODE(kept.st_mode)) ==
              (old.st_uid, stat.S_IMODE(old.st_mode)),
              f"the old file is {kept.st_uid}'s, mode "
              f"{stat.S_IMODE(kept.st_mode):o}")
        with open(handed_from or aside, "rb") as report:
            check(report.read() == b"old\n", "the old file was written")
    return case


CASES = {
    "a named user's ids and group, no groups, no capabilities, its report":
        runs_as(USER, USER_ID, GROUP_ID),
    "a listed user number runs in the group that passwd gives it":
        runs_as(str(USER_ID), USER_ID, GROUP_ID),
    "a user number without a passwd line is user and group alike":
        runs_as(str(UNLISTED_ID), UNLISTED_ID, UNLISTED_ID),
    "a user named last in a passwd file of 70 KiB is found":
        runs_as(USER, USER_ID, GROUP_ID, filler=70 * 1024),
    # The C library's reader takes lines of any length and an empty name;
    # the static build's must pick the same user.
    "the first of two lines of a name, behind a gecos of 2000 bytes":
        runs_as(USER, UNLISTED_ID, GROUP_ID,
                before=f"{USER}:x:{UNLISTED_ID}:{GROUP_ID}:{'g' * 2000}:/:"
                       "/bin/false\n"),
    "a user on a line of 1100 bytes":
        runs_as("long", UNLISTED_ID, UNLISTED_ID,
                before=f"long:x:{UNLISTED_ID}:{UNLISTED_ID}:{'g' * 1100}:/:"
                       "/bin/false\n"),
    "an empty --user is the line with an empty name":
        runs_as("", UNLISTED_ID, GROUP_ID,
                before=f":x:{UNLISTED_ID}:{GROUP_ID}::/:/bin/false\n"),
    "an unknown user stops the start with its line": refused("nosuch"),
    **{f"the uid-0 account {user} stops the start with its line":
       refused(user) for user in ("root", "0", "toor")},
    "a report of root's is handed to the user, mode 644":
        roots_report_handed_over,
    "a report of a third user is moved aside, a new one the user's":
        moved_aside("another user's file"),
    "a root file with a second name at the report is never handed over":
        moved_aside("a file with two names", handed_from="/var/root-0600"),
}
if can_preload():
    CASES["a setuid that changes nothing stops the start"] = ignored_setuid
    for user in ("root", "0", "toor"):
        CASES[f"{user} is refused where setuid never gives root back"] = \
            user_zero_refused_where_root_is_not_regained(user)
else:
    print("SKIP a setuid that changes nothing: the binary is static, the "
          "dynamic builds run it")
run(CASES, real_root=True)
