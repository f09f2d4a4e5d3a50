# SPDX-License-Identifier: ISC
"""A link at the report's name is followed only when root or the
responder's own user owns it, only when it has a single name, and one hop
only (what others plant there before the start is moved aside: see
test_report_plants). In a /var that every user may write (mode 1777, as /tmp
is where /var points to it), a link of root's, or of the responder's user,
is followed, and its target written when it is a file with one name of
root's or the user's, a FIFO or a character device; a second link at the
target of root's leaves root's file untouched, and another user's file, a
block device or a socket there is refused by the pass. A /var of mode 0777
stops the start.
Where the kernel guards hard links and links in sticky directories
(fs.protected_hardlinks, fs.protected_symlinks), root plants them here, as
anyone may where an integrator's firmware sets both to 0.
"""

import os
import shutil
import socket
import stat

from harness import (BINARY, EMULATOR, REPORT, SLOW, Client, Responder, check,
                     run, sh, wait_report)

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


def non_sticky_directory_refused():
    """In a /var that everyone may write and that is not sticky, any name
    can be swapped between two calls: the start stops with its line."""
    world_writable_var(0o777)
    target = roots_precious_file()
    os.symlink(target, REPORT)
    with Responder() as responder:
        status = responder.wait_exit(15 if SLOW else 5)
        check(status == 1, f"status {status}")
        check(responder.output == b"/var may be written by others and is not "
              b"sticky: the report is not safe there \n",
              f"output {responder.output!r}")
    with open(target, "rb") as precious:
        check(precious.read() == ROOTS_FILE, "root's file was written")


def refused_at_the_end_of_roots_link(make_target):
    """Root's link is kept, and what its target is decides the pass: only a
    regular file of root's or the user's, a FIFO or a character device is
    written."""
    def case():
        world_writable_var()
        target = "/var/root-only/target"
        # Kept open by this case until it ends, for a socket.
        kept = make_target(target)
        os.symlink(target, REPORT)
        with Responder() as responder:
            responder.wait_ready()
            check(Client().echo(b"z" * 10) == b"z" * 10, "not answered")
            status = responder.wait_exit(5)
            check(status == 1, f"status {status}")
            check(responder.output.endswith(b"\nCannot open log file"),
                  f"output {responder.output!r}")
        check(os.path.islink(REPORT), "root's link was moved")
        if isinstance(kept, bytes):
            with open(target, "rb") as other:
                check(other.read() == kept, "another user's file was written")
    return case


def others_file(target):
    with open(target, "wb") as other:
        other.write(ROOTS_FILE)
    os.chown(target, NOBODY, NOBODY)
    os.chmod(target, 0o666)
    return ROOTS_FILE


def block_device(target):
    # A major number of local use, with no driver behind it here.
    os.mknod(target, 0o600 | stat.S_IFBLK, os.makedev(240, 0))


def bound_socket(target):
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    listener.bind(target)
    return listener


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
    "a /var that everyone may write, not sticky, stops the start":
        non_sticky_directory_refused,
    "root's link is followed": followed(0),
    **{f"root's link to {what} is refused at the pass":
       refused_at_the_end_of_roots_link(make)
       for what, make in (("another user's file", others_file),
                          ("a block device", block_device),
                          ("a socket", bound_socket))},
    "a link at the target of root's link is refused, root's file untouched":
        chain_refused,
    "root's relative link is followed from its directory":
        relative_link_followed,
    "the responder's own user's link is followed": followed(NOBODY),
}, real_root=True)
