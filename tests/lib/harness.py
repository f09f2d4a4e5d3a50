# SPDX-License-Identifier: ISC
"""Runs the real responder in private namespaces and talks to it over loopback.

The test library of every folder that starts the responder (the black-box
scenarios, the gateway check, the benchmark): the test runners put this
folder on PYTHONPATH, and a script imports it as harness.

A scenario lists its cases and calls run(). The scenario re-executes itself
inside a new user namespace; every case then gets network and mount
namespaces of its own (loopback up, a private tmpfs on /var), so the cases
run side by side, bind port 7 with no privilege outside, and never touch the
host. The binary comes from ZANDREL_BINARY and runs through ZANDREL_EMULATOR
when that is set.
"""

import contextlib
import ctypes
import datetime
import os
import shlex
import signal
import socket
import struct
import subprocess
import sys
import time
import traceback

BINARY = os.environ.get("ZANDREL_BINARY", "")
EMULATOR = shlex.split(os.environ.get("ZANDREL_EMULATOR", ""))
REPORT = "/var/zandrel.log"

# Emulation and sanitizers slow the start and each pass; the one-second hold
# itself stays what it is.
SLOW = bool(EMULATOR) or bool(os.environ.get("ZANDREL_SANITIZE"))
LATE = 0.9 if SLOW else 0.6  # accepted lateness of a hold beyond 1 s
EARLY = 0.05  # accepted earliness (clock granularity)

# Whether this build's responder confines its system calls once started:
# not where the build leaves the filter out, nor under qemu's user mode,
# which refuses seccomp.
FILTERED = os.environ.get("ZANDREL_FILTERED") == "1"

CLONE_NEWNS = 0x00020000
CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)
_started = []  # every responder of this case, ended when the case ends


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_hold(elapsed, what="reply"):
    """A hold of one second measured from a send: never early, late within
    the slack a busy machine needs."""
    check(1.0 - EARLY <= elapsed <= 1.0 + LATE,
          f"{what} after {elapsed:.3f} s, expected about 1 s")


def _private_namespaces():
    if _libc.unshare(CLONE_NEWNET | CLONE_NEWNS) != 0:
        raise OSError(ctypes.get_errno(), "unshare")
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs",
                    "/var"], check=True)


def sh(command):
    """Runs a set-up command inside the case's namespaces."""
    subprocess.run(command, shell=True, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def start_session(command, **options):
    """Starts command in a session of its own, so that _end_group can end
    it with whatever it starts in turn."""
    process = subprocess.Popen(command, start_new_session=True, **options)
    process.own_group = True
    return process


def _end_group(process):
    """Ends a process this harness started, and for one of start_session
    its whole group, which has the process's id: a wrapper (strace) ended
    alone would leave its tracee running."""
    if process.poll() is None:
        process.kill()
    if getattr(process, "own_group", False):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def banner_of(binary):
    """The banner a responder started as binary prints, up to its port."""
    return f"{binary}: waiting for data on port UDP ".encode()


def quick_exit(arguments, limit, tries=3):
    """Starts the responder with arguments until it ends within limit
    seconds, at most tries times; returns the last one, ended, and its
    time. A busy machine may start any one emulator late, while a delay of
    the responder's own is in every start."""
    for _ in range(tries):
        responder = Responder(*arguments)
        status = responder.wait_exit(5)
        elapsed = time.monotonic() - responder.started
        if elapsed < limit:
            break
    return responder, status, elapsed


class Responder:
    """The real binary, started with the given arguments (and env added to
    its environment), in a session of its own."""

    def __init__(self, *arguments, wrapper=None, binary=None, env=None):
        self.binary = binary or BINARY
        self.command = (EMULATOR if wrapper is None else wrapper) + [
            self.binary, *arguments]
        self.started = time.monotonic()
        self.process = start_session(self.command, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL,
                                     env=None if env is None else
                                     {**os.environ, **env})
        _started.append(self.process)
        os.set_blocking(self.process.stdout.fileno(), False)
        self.output = b""
        self.banner_at = None

    @property
    def banner(self):
        return banner_of(self.binary)

    def read_output(self, until, timeout):
        """Collects standard output until it holds `until` or time is up."""
        deadline = time.monotonic() + timeout
        while until not in self.output and time.monotonic() < deadline:
            try:
                chunk = os.read(self.process.stdout.fileno(), 4096)
            except BlockingIOError:
                chunk = None
            if chunk == b"":
                break
            if chunk:
                self.output += chunk
            else:
                time.sleep(0.005)
        return until in self.output

    def wait_ready(self, port_text="7", timeout=3.0):
        line = self.banner + port_text.encode() + b"\n"
        check(self.read_output(line, timeout + (10.0 if SLOW else 0.0)),
              f"no banner {line!r}; output so far {self.output!r}")
        self.banner_at = time.monotonic() - self.started
        return self

    def wait_exit(self, timeout):
        """Waits for the responder's end; an emulator on a busy machine
        may take seconds more to start and to end than the time asked."""
        timeout += 10.0 if SLOW else 0.0
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"still running after {timeout} s")
        self.read_output(b"\0", 0.1)  # drain what is left
        self.errors = self.process.stderr.read()
        return status

    def stop(self):
        _end_group(self.process)
        self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


# The kernel's arrival stamp of a datagram (struct timespec), on the host
# that runs the tests.
_SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)
_TIMESPEC = struct.Struct("@qq")


class Client:
    """A UDP test generator on loopback. Each reply's arrival is also
    stamped by the kernel (arrived_at, wall-clock seconds; all of them in
    arrivals): the spacing of replies is measured from those stamps, so
    that a test process that is scheduled late on a busy machine, and so
    reads one reply late and the next on time, does not see them closer
    than they came."""

    def __init__(self, address="127.0.0.1", port=0):
        family = socket.AF_INET6 if ":" in address else socket.AF_INET
        self.sock = socket.socket(family, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        self.sock.setsockopt(socket.SOL_SOCKET, _SO_TIMESTAMPNS, 1)
        self.sock.bind((address, port))
        self.sent_at = []
        self.arrived_at = None
        self.arrivals = []

    def send(self, data, to=("127.0.0.1", 7)):
        self.sent_at.append(time.monotonic())
        self.sock.sendto(data, to)

    def send_burst(self, datagrams, to=("127.0.0.1", 7)):
        """Sends all datagrams as fast as possible; returns the time of the
        first send, which later receive() calls measure from."""
        started = time.monotonic()
        for data in datagrams:
            self.sock.sendto(data, to)
        self.sent_at.append(started)
        return started

    def receive(self, timeout):
        """One reply as (data, sender, seconds since the last send), or
        None when nothing comes within timeout."""
        self.sock.settimeout(timeout)
        try:
            data, ancillary, _, sender = self.sock.recvmsg(
                70000, socket.CMSG_SPACE(_TIMESPEC.size))
        except socket.timeout:
            return None
        elapsed = time.monotonic() - self.sent_at[-1]
        self.arrived_at = None
        for level, kind, value in ancillary:
            if level == socket.SOL_SOCKET and kind == _SO_TIMESTAMPNS:
                seconds, nanoseconds = _TIMESPEC.unpack(value[:_TIMESPEC.size])
                self.arrived_at = seconds + nanoseconds / 1e9
        check(self.arrived_at is not None, "reply without an arrival stamp")
        self.arrivals.append(self.arrived_at)
        return data, sender, elapsed

    def echo(self, data, to=("127.0.0.1", 7)):
        """Sends one datagram and returns its reply, checking the hold."""
        self.send(data, to)
        reply = self.receive(1.0 + LATE + 1.0)
        check(reply is not None, f"no reply to {len(data)} bytes")
        check_hold(reply[2])
        return reply[0]

    def expect_silence(self, timeout):
        reply = self.receive(timeout)
        check(reply is None, f"unexpected reply {reply!r}")


def send_spaced(client, gap, count=3, to=("127.0.0.1", 7),
                clock_offset=0.0):
    """Sends count datagrams gap seconds apart, each its index and 28 zero
    bytes, so that they queue behind each other's holds; returns the wall
    times they were sent (plus clock_offset, the responder's clock less
    this one) and their replies. The wall times just after each send call
    are kept in client.sent_until: a busy machine may pause this process
    between reading the clock and sending, and a datagram's true arrival
    lies between the two."""
    sent = []
    client.sent_until = []
    for index in range(count):
        if index:
            time.sleep(gap)
        sent.append(time.time() + clock_offset)
        client.send(struct.pack(">I", index) + bytes(28), to)
        client.sent_until.append(time.time() + clock_offset)
    replies = []
    for index in range(count):
        reply = client.receive(2.0 + LATE)
        check(reply is not None, f"reply {index} missing")
        replies.append(reply)
    return sent, replies


def beyond_send(moment, started, ended):
    """How far a moment lies outside the span of a send call, in seconds:
    negative before it started, positive after it ended, 0 within."""
    return min(0.0, moment - started) + max(0.0, moment - ended)


def add_address(address):
    """Adds an address to lo inside the case's namespace; an IPv6 one skips
    duplicate detection so that it is usable at once."""
    suffix = "/128 nodad" if ":" in address else "/32"
    sh(f"ip address add {address}{suffix} dev lo")
    if ":" in address:
        _wait_local_route(address)


def _wait_local_route(address, timeout=10.0):
    """The kernel finishes an IPv6 address, its local route among it, in a
    work queue of its own, a moment after the address is added: on a busy
    machine a datagram sent to it before then is silently lost."""
    deadline = time.monotonic() + timeout
    while True:
        routes = subprocess.run(
            ["ip", "-6", "route", "show", "table", "local", address],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            check=True).stdout
        if routes.strip():
            return
        check(time.monotonic() < deadline,
              f"no local route to {address} {timeout:.0f} s after its add")
        time.sleep(0.01)


def preloaded(shim, *arguments, env=None):
    """The responder with a test shim preloaded, or several, given as a
    list, each passing on to the next what it leaves alone. Under the
    emulator only the target may load them (the emulator itself is a host
    program), so they go in through the emulator's own environment
    option."""
    shims = shim if isinstance(shim, list) else [shim]
    for each in shims:
        check(os.path.exists(each), f"no shim at {each!r}")
    shim = ":".join(shims)
    if EMULATOR:
        return Responder(*arguments, env=env,
                         wrapper=EMULATOR + ["-E", f"LD_PRELOAD={shim}"])
    return Responder(*arguments, env={**(env or {}), "LD_PRELOAD": shim})


def has_loader(path):
    """Whether an ELF executable names a program interpreter: a static one
    has none, and nothing can be preloaded into it."""
    with open(path, "rb") as binary:
        header = binary.read(64)
        order = "<" if header[5] == 1 else ">"
        if header[4] == 2:  # 64-bit
            offset, = struct.unpack_from(order + "Q", header, 32)
            size, count = struct.unpack_from(order + "HH", header, 54)
        else:
            offset, = struct.unpack_from(order + "I", header, 28)
            size, count = struct.unpack_from(order + "HH", header, 42)
        binary.seek(offset)
        table = binary.read(size * count)
    interpreter = 3  # PT_INTERP
    return any(struct.unpack_from(order + "I", table, index * size)[0] ==
               interpreter for index in range(count))


def can_preload():
    """Whether a shim can be preloaded into the binary under test."""
    return bool(BINARY) and os.path.exists(BINARY) and has_loader(BINARY)


def skip_without_loader():
    """A scenario that preloads a shim skips against a static binary."""
    if BINARY and os.path.exists(BINARY) and not has_loader(BINARY):
        print(f"SKIP: {BINARY} is static: it has no loader to preload a "
              "shim into; the dynamic builds run this scenario")
        sys.exit(SKIPPED)


@contextlib.contextmanager
def sends_refused():
    """Inside, every datagram sent from port 7 is dropped on the way out, so
    the responder's send call fails (EPERM)."""
    sh("nft add table ip block && nft add chain ip block out "
       "'{ type filter hook output priority 0; }' && "
       "nft add rule ip block out udp sport 7 drop")
    try:
        yield
    finally:
        sh("nft delete table ip block")


def bound_udp_ports():
    """Local ports of the UDP sockets in this namespace."""
    with open("/proc/net/udp") as table:
        rows = table.read().splitlines()[1:]
    return {int(row.split()[1].split(":")[1], 16) for row in rows}


def resident_anonymous_kib(pid):
    """RssAnon of a process: its own pages, not the shared libraries'."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("RssAnon:"):
                return int(line.split()[1])
    raise Failure("no RssAnon")


def process_status(pid):
    """The named lines of /proc/PID/status (Uid, Gid, Groups, CapEff,
    Seccomp, ...), each as its text after the colon."""
    with open(f"/proc/{pid}/status") as status:
        return parse_status(status.read())


def parse_status(text):
    """The lines of a /proc/PID/status text by name, each as its text after
    the colon."""
    return dict((name, value.strip()) for name, _, value in
                (line.partition(":") for line in text.splitlines()))


def check_filter_state(pid):
    """The responder's system-call filter as its build promises: one filter
    more than this harness runs under where the build filters (a container
    such as systemd-nspawn may have put filters of its own on both), none
    more where it does not (the sanitizers, qemu's user mode)."""
    own, seen = process_status(os.getpid()), process_status(pid)
    added = (int(seen.get("Seccomp_filters", "0")) -
             int(own.get("Seccomp_filters", "0")))
    if FILTERED:
        check(seen["Seccomp"] == "2" and seen["NoNewPrivs"] == "1",
              f"Seccomp {seen['Seccomp']}, NoNewPrivs {seen['NoNewPrivs']}")
        if "Seccomp_filters" in seen:
            check(added == 1, f"{added} filters added, expected 1")
    else:
        check(seen["Seccomp"] == own["Seccomp"],
              f"Seccomp {seen['Seccomp']}, this harness {own['Seccomp']}")
        check(added == 0, f"{added} filters added, expected none")


def read_report():
    with open(REPORT, "rb") as report:
        return report.read()


def counts_of(report):
    """The four counts of a report's text, which must be three lines."""
    lines = report.split(b"\n")
    check(len(lines) == 4 and lines[3] == b"",
          f"report is not three lines: {report!r}")
    return [int(field) for field in lines[2].split(b" ")]


def report_counts():
    return counts_of(read_report())


def wait_for_counts(read_counts, counts, timeout, pause=0.01):
    """Waits until read_counts() gives counts; a report that is missing or
    not whole yet counts as not there."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            seen = read_counts()
        except (FileNotFoundError, Failure, ValueError):
            seen = None
        if seen == counts:
            return
        if time.monotonic() > deadline:
            raise Failure(f"report shows {seen}, expected {counts}")
        time.sleep(pause)


def wait_report(counts, timeout=0.5):
    """Waits for the report to show counts: it is rewritten just after the
    reply goes out, which the client may see first."""
    wait_for_counts(report_counts, counts,
                    timeout + (1.0 if SLOW else 0.0))


def wall_time(text):
    """A time text of the report as seconds since 1970."""
    moment = datetime.datetime.strptime(text.decode(), "%Y-%m-%dT%H:%M:%S.%f")
    return moment.replace(tzinfo=datetime.timezone.utc).timestamp()


def report_times(report):
    """The first and latest arrival times of a report's text."""
    first, latest = report.split(b"\n")[:2]
    return wall_time(first), wall_time(latest)


def check_paced_burst(client, count, to=("127.0.0.1", 7), timeout=3.0,
                      kept=20):
    """A burst of count datagrams sent at once comes back in order, one
    reply per second; the first kept bytes of each come back as sent (plus
    mode stamps from byte 4 on)."""
    first_sent = client.send_burst([bytes([i]) * 20 for i in range(count)],
                                   to)
    arrivals = []
    for i in range(count):
        reply = client.receive(timeout)
        check(reply is not None, f"burst reply {i} missing")
        check(reply[0][:kept] == bytes([i]) * kept,
              f"burst reply {i} missing bytes or out of order")
        if i == 0:
            check_hold(time.monotonic() - first_sent, "first burst reply")
        arrivals.append(client.arrived_at)
    for i in range(1, count):
        check_hold(arrivals[i] - arrivals[i - 1], f"burst reply {i} spacing")


def schedstat_ns(pid):
    """CPU time a process has run, in nanoseconds, from the scheduler."""
    with open(f"/proc/{pid}/schedstat") as stat:
        return int(stat.read().split()[0])


def _end_responders():
    """Ends this case's responders and returns what they wrote to standard
    error, where nothing belongs (a sanitizer would report there)."""
    errors = b""
    for process in _started:
        _end_group(process)
        process.wait()
        if process.stderr is not None:
            errors += process.stderr.read()
    return errors


class CaseSkipped(Exception):
    """Raised by a case that cannot run here, with the reason."""


def _run_case(name, case):
    try:
        _private_namespaces()
        case()
        errors = _end_responders()
        check(errors == b"", f"standard error: {errors!r}")
    except CaseSkipped as reason:
        _end_responders()
        sys.stdout.write(f"SKIP {name}: {reason}\n")
        sys.stdout.flush()
        return SKIPPED
    except Exception:  # noqa: BLE001 - every failure of a case is reported
        _end_responders()
        sys.stdout.write(f"FAIL {name}\n{traceback.format_exc()}\n")
        sys.stdout.flush()
        return 1
    sys.stdout.write(f"PASS {name}\n")
    sys.stdout.flush()
    return 0


# The exit status of a scenario that cannot run here, for CTest's
# SKIP_RETURN_CODE.
SKIPPED = 77


def _may_configure_network():
    """Whether this root may bring up loopback in a network namespace of
    its own, as every real-root case does first."""
    trial = subprocess.run(["unshare", "--net", "--", "ip", "link", "set",
                            "lo", "up"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    return trial.returncode == 0


def run(cases, real_root=False):
    """Runs each case (name -> function) in namespaces of its own, all at
    once, and prints one line per case and the totals. With real_root the
    cases run as the real root, in private network and mount namespaces
    only: a user namespace maps a single user, and some cases need files of
    several owners."""
    if real_root and os.environ.get("ZANDREL_IN_SANDBOX") != "1":
        if os.geteuid() != 0:
            print("SKIP: these cases need to run as root")
            sys.exit(SKIPPED)
        if not _may_configure_network():
            print("SKIP: root here may not configure a network namespace "
                  "of its own (no CAP_NET_ADMIN, as in a container that "
                  "shares the host's network)")
            sys.exit(SKIPPED)
        if not BINARY or not os.access(BINARY, os.X_OK):
            sys.exit(f"ZANDREL_BINARY is not an executable: {BINARY!r}")
        os.environ["ZANDREL_IN_SANDBOX"] = "1"
    if os.environ.get("ZANDREL_IN_SANDBOX") != "1":
        if not BINARY or not os.access(BINARY, os.X_OK):
            sys.exit(f"ZANDREL_BINARY is not an executable: {BINARY!r}")
        os.environ["ZANDREL_IN_SANDBOX"] = "1"
        os.execvp("unshare", ["unshare", "--user", "--map-root-user",
                              "--", sys.executable, *sys.argv])
    sys.stdout.flush()
    children = {}
    for name, case in cases.items():
        pid = os.fork()
        if pid == 0:
            os._exit(_run_case(name, case))
        children[pid] = name
    failed = skipped = 0
    for _ in children:
        _, status = os.wait()
        code = os.waitstatus_to_exitcode(status)
        skipped += 1 if code == SKIPPED else 0
        failed += 1 if code not in (0, SKIPPED) else 0
    passed = len(children) - failed - skipped
    print(f"{passed} passed, {failed} failed" +
          (f", {skipped} skipped" if skipped else ""))
    sys.exit(1 if failed else SKIPPED if passed == 0 else 0)
