# SPDX-License-Identifier: ISC
"""A gateway in a box: a guest of one CPU family under qemu-system-* (the
machine of its row in targets/families.ini), its own init taking
commands on the serial console (see init.c), its network card a tap device
in a network namespace of the caller's own.

The host end of the wire is tap0 with 192.0.2.1 and 2001:db8::1 (and .4,
::4 as a second sender); the guest's eth0 has 192.0.2.2 and 2001:db8::2,
and .3 and ::3 as second addresses.
"""

import configparser
import ctypes
import os
import queue
import subprocess
import threading
import time

from harness import (Failure, banner_of, check, counts_of, parse_status,
                     wait_for_counts)

HOST4, GUEST4, SECOND_GUEST4, OTHER_HOST4 = ("192.0.2.1", "192.0.2.2",
                                             "192.0.2.3", "192.0.2.4")
HOST6, GUEST6, SECOND_GUEST6, OTHER_HOST6 = ("2001:db8::1", "2001:db8::2",
                                             "2001:db8::3", "2001:db8::4")
TAP = "tap0"
# A cold boot under emulation takes seconds; on a busy two-core machine
# with several guests booting at once, many more.
BOOT_TIMEOUT = 120.0
COMMAND_TIMEOUT = 20.0

CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


def _end_with_parent():
    # A guest outlives no test: should the group's process die, so does it.
    _libc.prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL


def private_wire():
    """Moves this process into a network namespace of its own with the
    host end of the wire in it."""
    if _libc.unshare(CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "unshare")
    for command in (
            "ip link set lo up",
            f"ip tuntap add dev {TAP} mode tap",
            f"ip link set {TAP} up",
            f"ip address add {HOST4}/24 dev {TAP}",
            f"ip address add {OTHER_HOST4}/24 dev {TAP}",
            f"ip address add {HOST6}/64 dev {TAP} nodad",
            f"ip address add {OTHER_HOST6}/64 dev {TAP} nodad"):
        subprocess.run(command.split(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def machine(family):
    """The family's guest machine, from its row in targets/families.ini:
    the emulator, its board and CPU, the console and the network card."""
    table = configparser.ConfigParser(interpolation=None)
    table.read(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                            "..", "..", "targets", "families.ini"))
    row = table[family]
    return (row["qemu"], row["qemu_machine"].split(), row["console"],
            row["net_card"])


def qemu_command(kernel, initramfs, imitate=""):
    """The command line that boots one guest of the family the runner names
    (ZANDREL_GATEWAY_FAMILY, default mips) on the wire; imitate names a
    kernel the guest's init makes it answer as (see init.c)."""
    emulator, board, console, card = machine(
        os.environ.get("ZANDREL_GATEWAY_FAMILY", "mips"))
    append = f"console={console} loglevel=1 panic=-1"
    if imitate:
        append += f" zandrel_imitate={imitate}"
    return [emulator, *board, "-m", "64", "-no-reboot",
            "-display", "none", "-monitor", "none",
            "-serial", "stdio",
            "-kernel", kernel, "-initrd", initramfs,
            "-append", append,
            "-netdev", f"tap,id=wire,ifname={TAP},script=no,downscript=no",
            "-device", card]


class Guest:
    """One booted guest; ended (by its pid) when the block ends."""

    def __init__(self, kernel, initramfs, imitate=""):
        self.process = subprocess.Popen(
            qemu_command(kernel, initramfs, imitate), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            preexec_fn=_end_with_parent)
        self.transcript = []  # every console line, for failure messages
        self.replies = queue.Queue()
        self.ready = threading.Event()
        self.output = b""
        self.errors = b""
        self.exit = None
        self.clock_offset = 0.0  # guest wall clock minus host wall clock
        self.clock_error = 0.0  # how far that offset may be off
        self.imitates = ""  # the kernel its init's filter answers as
        threading.Thread(target=self._read_console, daemon=True).start()
        booted = self.ready.wait(BOOT_TIMEOUT)
        if not booted or self.process.poll() is not None:
            self.close()
            raise Failure("guest not ready after "
                          f"{BOOT_TIMEOUT:.0f} s:\n{self.tail()}")
        if self.imitates != imitate:
            self.close()
            raise Failure(f"guest answers as {self.imitates or 'itself'!r}, "
                          f"not {imitate!r}:\n{self.tail()}")
        self.command(f"addr4 eth0 {GUEST4} 24")
        self.command(f"addr6 eth0 {GUEST6} 64")
        self.command(f"addr4 eth0:1 {SECOND_GUEST4} 32")
        self.command(f"addr6 eth0 {SECOND_GUEST6} 128")
        self.set_clock()

    def _read_console(self):
        for raw in self.process.stdout:
            line = raw.decode(errors="replace").rstrip("\r\n")
            self.transcript.append(line)
            at = line.find("zgw ")
            if at < 0:
                continue
            kind, _, rest = line[at + 4:].partition(" ")
            if kind == "ready":
                self.imitates = rest.partition("as ")[2]
                self.ready.set()
            elif kind == "out":
                self.output += bytes.fromhex(rest)
            elif kind == "err":
                self.errors += bytes.fromhex(rest)
            elif kind == "exit":
                self.exit = rest
            else:
                self.replies.put((kind, rest))
        self.replies.put(("error", "the guest's console closed"))
        self.ready.set()  # a guest that ended is never ready: no long wait

    def tail(self, lines=30):
        return "\n".join(self.transcript[-lines:])

    def command(self, text, timeout=COMMAND_TIMEOUT):
        """Sends one command and returns the rest of its "ok" line."""
        self.process.stdin.write(text.encode() + b"\n")
        self.process.stdin.flush()
        try:
            kind, rest = self.replies.get(timeout=timeout)
        except queue.Empty:
            raise Failure(f"no answer to {text!r}:\n{self.tail()}")
        check(kind == "ok", f"{text!r}: {kind} {rest}")
        return rest

    def guest_time(self):
        """The guest's wall clock, with the host's at the middle of the
        exchange and the exchange's length."""
        before = time.time()
        seconds, nanoseconds = self.command("now").split()
        after = time.time()
        return (int(seconds) + int(nanoseconds) / 1e9, (before + after) / 2,
                after - before)

    def set_clock(self, shift=0.0):
        """Sets the guest's wall clock to the host's plus shift, then
        measures what it became: the console takes some milliseconds."""
        moment = time.time() + shift
        self.command(f"clock {int(moment)} {int(moment % 1 * 1e9)}")
        self.measure_clock()

    def measure_clock(self):
        """The guest's clock offset from the quickest of a few exchanges."""
        best = None
        for _ in range(5):
            guest, host, took = self.guest_time()
            if best is None or took < best[2]:
                best = (guest, host, took)
        self.clock_offset = best[0] - best[1]
        self.clock_error = best[2] / 2

    def read_file(self, path):
        return bytes.fromhex(self.command(f"cat {path}"))

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class GuestResponder:
    """The real responder started by the guest's init with the given
    arguments, with no report left by an earlier one; killed when the block
    ends."""

    def __init__(self, guest, binary, *arguments):
        self.guest = guest
        self.binary = binary
        guest.output = guest.errors = b""
        guest.exit = None
        guest.command("rm /var/zandrel.log")
        self.pid = int(guest.command(" ".join(["run", binary, *arguments])))

    @property
    def banner(self):
        return banner_of(self.binary)

    def wait_output(self, expected, timeout):
        deadline = time.monotonic() + timeout
        while expected not in self.guest.output:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.01)
        return True

    # Its start-up takes seconds while the other guests boot on two cores.
    def wait_ready(self, port_text="7", timeout=60.0):
        line = self.banner + port_text.encode() + b"\n"
        check(self.wait_output(line, timeout),
              f"no banner {line!r}; output so far {self.guest.output!r}, "
              f"errors {self.guest.errors!r}, end {self.guest.exit}")
        return self

    def wait_exit(self, timeout):
        deadline = time.monotonic() + timeout
        while self.guest.exit is None:
            check(time.monotonic() < deadline,
                  f"still running after {timeout} s")
            time.sleep(0.01)
        return self.guest.exit

    def status(self):
        """The named lines of its /proc/PID/status, as texts."""
        return parse_status(
            self.guest.read_file(f"/proc/{self.pid}/status").decode())

    def report(self):
        return self.guest.read_file("/var/zandrel.log")

    def report_counts(self):
        return counts_of(self.report())

    def wait_report(self, counts, timeout=3.0):
        wait_for_counts(self.report_counts, counts, timeout, pause=0.05)

    def stop(self):
        """Kills it and checks that it wrote nothing to standard error."""
        if self.guest.exit is None:
            self.guest.command("kill 9")
            self.wait_exit(10)
        check(self.guest.errors == b"",
              f"standard error: {self.guest.errors!r}")

    def __enter__(self):
        return self

    def __exit__(self, kind, *exc):
        if kind is None:
            self.stop()
        elif self.guest.exit is None:
            try:
                self.guest.command("kill 9")
                self.wait_exit(10)
            except Failure:
                pass
