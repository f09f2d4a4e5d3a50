# SPDX-License-Identifier: ISC
"""In a /var that every user may write (mode 1777, OpenWrt's), whatever an
unprivileged user plants at the report's name before the start (a
directory, a link, a bound socket, a file of their own held open or under a
lease), and a second name of a file or link of root's, is moved aside at the
start, untouched, with one line saying where; the responder makes a report
of its own, answers every datagram of a burst, and never writes what was
planted, nor anything an old descriptor of the planter's still reaches.
"""

import os
import stat
import subprocess

from harness import (REPORT, SLOW, Client, Responder, check, report_counts,
                     run, wait_for_counts)

NOBODY = 65534
ROOTS_FILE = b"root's own file\n"
FORGED = b"999999 999999 999999 999999\n"
# One that the unprivileged user may run: this one may be under root's home.
PYTHON = "/usr/bin/python3"

# The planter's side, run as an unprivileged user: it plants at the name,
# says "ready" and holds what it keeps open until its standard input ends;
# "forge" on its input writes the forged counts through the descriptor it
# holds.
PLANTER = r"""
import fcntl, os, socket, sys
what, path = sys.argv[1], sys.argv[2]
held = None
if what == "directory":
    os.mkdir(path)
elif what == "link":
    os.symlink(sys.argv[3], path)
elif what == "socket":
    held = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    held.bind(path)
elif what in ("file", "lease"):
    held = os.open(path, os.O_RDWR | os.O_CREAT, 0o666)
    os.fchmod(held, 0o666)
    if what == "lease":
        # Read only: a write lease is refused while the file is open for
        # writing, and a read lease holds off every open for writing.
        os.close(held)
        held = os.open(path, os.O_RDONLY)
        fcntl.fcntl(held, fcntl.F_SETLEASE, fcntl.F_RDLCK)
print("ready", flush=True)
for line in sys.stdin:
    if line.strip() == "forge":
        os.pwrite(held, b"999999 999999 999999 999999\n", 0)
        print("forged", flush=True)
"""


class Planter:
    """The unprivileged user's process, started by this case and ended by
    closing its input."""

    def __init__(self, *arguments):
        self.holds_writable_file = arguments[0] == "file"
        self.process = subprocess.Popen(
            ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}",
             "--clear-groups", "--", PYTHON, "-c", PLANTER,
             *arguments, ], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        check(self.process.stdout.readline() == b"ready\n", "planter failed")

    def forge(self):
        self.process.stdin.write(b"forge\n")
        self.process.stdin.flush()
        check(self.process.stdout.readline() == b"forged\n", "not forged")

    def end(self):
        self.process.stdin.close()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def roots_precious_file():
    os.mkdir("/var/root-only", 0o700)
    target = "/var/root-only/precious"
    with open(target, "wb") as precious:
        precious.write(ROOTS_FILE)
    return target


def moved_aside(found, plant, is_kind):
    """plant() puts something at the name and returns its planter, if any,
    and root's file, if it must stay untouched."""
    def case():
        os.chmod("/var", 0o1777)
        planter, precious = plant()
        planted = os.lstat(REPORT)
        try:
            with Responder() as responder:
                responder.wait_ready()
                aside = f"{REPORT}.moved-{responder.process.pid}"
                line = f"{REPORT} held {found}, moved to {aside}\n".encode()
                check(responder.output.startswith(line),
                      f"output {responder.output!r}")
                moved = os.lstat(aside)
                check((moved.st_ino, moved.st_mode) ==
                      (planted.st_ino, planted.st_mode),
                      "the planted name is not where the line says")
                check(is_kind(moved.st_mode), f"mode {moved.st_mode:o}")
                report = os.lstat(REPORT)
                check(stat.S_ISREG(report.st_mode) and report.st_uid == 0 and
                      report.st_nlink == 1 and
                      stat.S_IMODE(report.st_mode) == 0o644,
                      f"report {report}")
                client = Client()
                # Every datagram of a burst answered, in order; the pacing
                # is test_hold_from_arrival's.
                client.send_burst([bytes([i]) * 20 for i in range(3)])
                for i in range(3):
                    reply = client.receive(3.0 + (2.0 if SLOW else 0.0))
                    check(reply is not None and reply[0] == bytes([i]) * 20,
                          f"burst reply {i}: {reply!r}")
                wait_for_counts(report_counts, [3, 3, 84, 84],
                                1.5 if SLOW else 0.5)
                if planter is not None and planter.holds_writable_file:
                    # Through what the planter holds open: never the report.
                    planter.forge()
                    check(client.echo(b"after") == b"after", "not answered")
                    wait_for_counts(report_counts, [4, 4, 97, 97],
                                    1.5 if SLOW else 0.5)
                    with open(aside, "rb") as forged:
                        check(forged.read() == FORGED,
                              "the planter's file was written")
                check(responder.process.poll() is None, "the responder ended")
        finally:
            if planter is not None:
                planter.end()
        if precious is not None:
            with open(precious, "rb") as kept:
                check(kept.read() == ROOTS_FILE, "root's file was written")
    return case


def planted_by_nobody(what, *extra):
    def plant():
        return Planter(what, REPORT, *extra), None
    return plant


def nobodys_link():
    precious = roots_precious_file()
    return Planter("link", REPORT, precious), precious


def roots_second_name():
    """Where hard links to others' files are allowed (fs.protected_hardlinks
    0), anyone may make these; root makes them here."""
    precious = roots_precious_file()
    os.link(precious, REPORT)
    return None, precious


def roots_link_second_name():
    precious = roots_precious_file()
    os.symlink(precious, "/var/root-only/link")
    os.link("/var/root-only/link", REPORT, follow_symlinks=False)
    return None, precious


def block_device():
    os.mknod(REPORT, 0o600 | stat.S_IFBLK, os.makedev(240, 0))
    return None, None


def leased_file():
    planter = Planter("lease", REPORT)
    # Held: an open for writing would now wait for the planter, or fail
    # without blocking.
    flags = os.O_WRONLY | os.O_NONBLOCK
    try:
        os.close(os.open(REPORT, flags))
        check(False, "no lease held")
    except BlockingIOError:
        pass
    return planter, None


run({
    "a directory": moved_aside("a directory", planted_by_nobody("directory"),
                               stat.S_ISDIR),
    "another user's link to root's file":
        moved_aside("another user's link", nobodys_link, stat.S_ISLNK),
    "a bound socket": moved_aside("a socket", planted_by_nobody("socket"),
                                  stat.S_ISSOCK),
    "another user's file, held open and forged":
        moved_aside("another user's file", planted_by_nobody("file"),
                    stat.S_ISREG),
    "another user's file under a lease":
        moved_aside("another user's file", leased_file, stat.S_ISREG),
    "a second name of root's file":
        moved_aside("a file with two names", roots_second_name, stat.S_ISREG),
    "a second name of root's link":
        moved_aside("a link with two names", roots_link_second_name,
                    stat.S_ISLNK),
    "a block device": moved_aside("a block device", block_device,
                                  stat.S_ISBLK),
}, real_root=True)
