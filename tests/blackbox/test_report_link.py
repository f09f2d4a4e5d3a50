# SPDX-License-Identifier: ISC
"""A link planted at the report's name is followed only when root or the
responder's own user owns it, only when it has a single name, and one hop
only. In a /var that every user may write (mode 1777, as /tmp is where /var
points to it), a link of another user to a file of root's leaves that file
untouched and counts as a report that cannot be opened; a link of root's, or
of the responder's user, is followed, and its target written when it is a
file with one name. A second name of root's file at the report's name, or a
second link at the target of root's, leaves root's file untouched too. The
kernel may refuse such a link in a sticky directory by itself
(fs.protected_symlinks); in a /var of mode 0777 only the responder does.
Where the kernel guards hard links and links in sticky directories
(fs.protected_hardlinks, fs.protected_symlinks), root plants them here, as
anyone may where an integrator's firmware sets both to 0.
"""

import os
import shutil

from harness import (BINARY, EMULATOR, REPORT, Client, Responder, check, run,
                     sh, wait_report)

NOBODY = 65534
ROOTS_FILE = b"root's own file\n"


def world_writable_var(mode=0o1777):
    os.chmod("/var", mode)
    os.mkdir("/var/root-only", 0o700)


def roots_precious_file():
    target = "/var/root-only/precious"
    with open(target, "wb") as precious:
        precious.write(ROOTS_FILE)
    return target


def refused_and_untouched(target):
    """The first pass cannot open the report, and root's file keeps its
    bytes."""
    with Responder() as responder:
        responder.wait_ready()
        check(Client().echo(b"z" * 10) == b"z" * 10, "not answered")
        status = responder.wait_exit(5)
        check(status == 1, f"status {status}")
        check(responder.output.endswith(b"\nCannot open log file"),
              f"output {responder.output!r}")
    with open(target, "rb") as precious:
        check(precious.read() == ROOTS_FILE, "root's file was written")


def foreign_link_refused(mode):
    def case():
        world_writable_var(mode)
        target = roots_precious_file()
        os.symlink(target, REPORT)
        os.lchown(REPORT, NOBODY, NOBODY)
        refused_and_untouched(target)
        check(os.path.islink(REPORT), "the link was replaced")
    return case


def second_name_refused():
    """A second name of root's own link, made where hard links to other
    users' files are allowed (fs.protected_hardlinks 0), passes the owner
    rule but not the single-name one."""
    world_writable_var()
    target = roots_precious_file()
    os.symlink(target, "/var/root-only/link")
    os.link("/var/root-only/link", REPORT, follow_symlinks=False)
    check(os.lstat(REPORT).st_nlink == 2, "no second name")
    refused_and_untouched(target)


def hard_link_refused():
    """A second name of root's own file, at the report's name."""
    world_writable_var()
    target = roots_precious_file()
    os.link(target, REPORT)
    refused_and_untouched(target)


def chain_refused():
    """Root's link points into a directory that everyone may write, where a
    second link to root's file was put."""
    world_writable_var()
    target = roots_precious_file()
    os.mkdir("/var/spool", 0o1777)
    os.chmod("/var/spool", 0o1777)
    os.symlink(target, "/var/spool/report")
    os.symlink("/var/spool/report", REPORT)
    refused_and_untouched(target)


def relative_link_followed():
    """A relative target is read from the link's own directory."""
    world_writable_var()
    os.symlink("root-only/report", REPORT)
    with Responder() as responder:
        responder.wait_ready()
        check(Client().echo(b"r" * 6) == b"r" * 6, "not answered")
        wait_report([1, 1, 14, 14])
    with open("/var/root-only/report", "rb") as report:
        check(report.read().endswith(b"\n1 1 14 14\n"), "not in target")


def followed(owner):
    def case():
        world_writable_var()
        wrapper = binary = None
        target = "/var/root-only/report"
        if owner != 0:
            # The responder runs as that user, allowed to bind port 7 here,
            # from a copy the user can reach: the tree may be under root's
            # own home, which no other user may enter.
            target = "/var/own-report"
            sh("sysctl -q -w net.ipv4.ip_unprivileged_port_start=0")
            binary = "/var/zandrel"
            shutil.copy(BINARY, binary)
            wrapper = ["setpriv", f"--reuid={owner}", f"--regid={owner}",
                       "--clear-groups", "--"] + EMULATOR
        os.symlink(target, REPORT)
        os.lchown(REPORT, owner, owner)
        with Responder(wrapper=wrapper, binary=binary) as responder:
            responder.wait_ready()
            check(Client().echo(b"z" * 10) == b"z" * 10, "not answered")
            wait_report([1, 1, 18, 18])
        check(os.path.islink(REPORT), "the link was replaced")
        with open(target, "rb") as report:
            check(report.read().endswith(b"\n1 1 18 18\n"), "not in target")
        check(os.lstat(target).st_uid == owner, "target of another owner")
    return case


run({
    **{f"another user's link is refused in a {mode:o} /var, root's file "
       "untouched": foreign_link_refused(mode) for mode in (0o1777, 0o777)},
    "root's link is followed": followed(0),
    "root's link under a second name is refused": second_name_refused,
    "a second name of root's file is refused, the file untouched":
        hard_link_refused,
    "a link at the target of root's link is refused, root's file untouched":
        chain_refused,
    "root's relative link is followed from its directory":
        relative_link_followed,
    "the responder's own user's link is followed": followed(NOBODY),
}, real_root=True)
