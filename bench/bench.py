# SPDX-License-Identifier: ISC
"""Measures what a datagram costs the responder and how precisely it holds,
on the real binary in private namespaces, and prints one table. The figures
are reported, never asserted: timings depend on the machine.

Usage: bench.py HOST_BINARY [TARGET_BINARY] [--quick]

It imports the test library (tests/lib on PYTHONPATH), and the callgrind runs
preload the shim that ZANDREL_SECCOMP_REFUSED_SHIM names. A responder that
stops answering or reporting fails the run within seconds.
"""

import json
import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import harness
from harness import REPORT, Client, Responder, schedstat_ns
from bench_run import enter_sandbox, print_rows, run_together

QUICK = "--quick" in sys.argv
SINGLES = 5 if QUICK else 40
STEADY = 3 if QUICK else 10
IDLE_SECONDS = 2 if QUICK else 5


def status_field(pid, name):
    """A number of /proc/PID/status, without its unit."""
    return int(harness.process_status(pid)[name].split()[0])


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


# Plain one-second sleeps in a process of their own, half a second out of
# step with the datagrams so neither delays the other.
SLEEPER = """
import json, sys, time
time.sleep(0.5)
late = []
for _ in range(int(sys.argv[1])):
    started = time.monotonic()
    time.sleep(1.0)
    late.append(time.monotonic() - started - 1.0)
print(json.dumps(late))
"""


# Software stamps of the client's sends and receives, taken by its kernel;
# a send's alone, without its payload, comes back on the error queue.
SO_TIMESTAMPING = 37
STAMP_FLAGS = (1 << 1) | (1 << 3) | (1 << 4) | (1 << 11)


def kernel_stamp(ancillary):
    for level, kind, data in ancillary:
        if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPING:
            seconds, nanoseconds = struct.unpack("qq", data[:16])
            return seconds * 10 ** 9 + nanoseconds
    return None


class StampedClient:
    """Sends one datagram at a time and times its reply from the kernel's
    stamps: the send's as it left the client's socket, the reply's as it
    arrived there, so that neither side's wake-up blurs the figure."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPING, STAMP_FLAGS)
        self.sock.bind(("127.0.0.1", 0))
        self.wait_for_receive_stamps()

    def wait_for_receive_stamps(self):
        """The kernel turns receive stamps on for the whole system a moment
        after the first socket asks (from a work queue), and a datagram that
        arrives before has none: a prompt reply could come that soon. Sends
        to itself until one comes back stamped."""
        for _ in range(200):
            self.sock.sendto(b"", self.sock.getsockname())
            self.sock.settimeout(1.0)
            _, ancillary, _, _ = self.sock.recvmsg(0, 256)
            self.drain_send_stamps()
            if kernel_stamp(ancillary) is not None:
                # No stamp of these sends may be taken for a request's.
                time.sleep(0.01)
                self.drain_send_stamps()
                return
            time.sleep(0.005)
        harness.check(False, "the kernel stamps no datagram")

    def drain_send_stamps(self):
        self.sock.settimeout(0)
        try:
            while True:
                self.sock.recvmsg(0, 256, socket.MSG_ERRQUEUE)
        except BlockingIOError:
            pass
        self.sock.settimeout(None)

    def round_trip(self, data, timeout=3.0):
        """Seconds from the request's send stamp to the reply's receive
        stamp."""
        self.sock.sendto(data, ("127.0.0.1", 7))
        sent = None
        give_up = time.monotonic() + 1.0
        while sent is None and time.monotonic() < give_up:
            try:
                sent = kernel_stamp(self.sock.recvmsg(
                    0, 256, socket.MSG_ERRQUEUE | socket.MSG_DONTWAIT)[1])
            except BlockingIOError:
                time.sleep(0.0001)
        harness.check(sent is not None, "no send stamp")
        self.sock.settimeout(timeout)
        reply, ancillary, _, _ = self.sock.recvmsg(70000, 256)
        received = kernel_stamp(ancillary)
        # Plus mode changes the stamp fields, never the length.
        harness.check(len(reply) == len(data) and received is not None,
                      "reply of another length or without a stamp")
        return (received - sent) / 1e9


def measured_replies(pid, hold, pause):
    """Lateness of SINGLES replies beyond the hold, one datagram at a time,
    beside the lateness of plain one-second sleeps taken meanwhile, and the
    CPU time the process spent per datagram."""
    client = StampedClient()
    client.round_trip(b"warm-up" * 4)
    time.sleep(pause)
    sleeper = harness.start_session([sys.executable, "-c", SLEEPER,
                                     str(SINGLES)], stdout=subprocess.PIPE)
    harness._started.append(sleeper)  # ended with the job, also on a failure
    late = []
    cpu_before = schedstat_ns(pid)
    for _ in range(SINGLES):
        late.append(client.round_trip(b"p" * 28) - hold)
        time.sleep(pause)
    cpu_per_datagram = (schedstat_ns(pid) - cpu_before) / SINGLES
    sleeps = json.loads(sleeper.communicate(timeout=2 * SINGLES + 10)[0])
    return {"late": late, "sleep": sleeps, "cpu_us": cpu_per_datagram / 1000}


def hold_precision(plus):
    with Responder(*(["--plus"] if plus else [])) as responder:
        responder.wait_ready()
        pid = responder.process.pid
        result = measured_replies(pid, 1.0, 0.0)
        for late in result["late"]:
            harness.check_hold(1.0 + late)
        result["rss_anon"] = status_field(pid, "RssAnon")
        result["hwm"] = status_field(pid, "VmHWM")
        if not plus:
            switches = status_field(pid, "voluntary_ctxt_switches")
            cpu_idle = schedstat_ns(pid)
            time.sleep(IDLE_SECONDS)
            result["idle_switches"] = (
                status_field(pid, "voluntary_ctxt_switches") - switches)
            result["idle_cpu_us"] = (schedstat_ns(pid) - cpu_idle) / 1000
    return result


# The same bare echo in Python, where the interpreter adds its own time to
# every reply, as many a test peer does.
BARE_ECHO_PYTHON = """
import socket, sys
echo = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
echo.bind(("0.0.0.0", int(sys.argv[1])))
print("ready", flush=True)
while True:
    data, sender = echo.recvfrom(65536)
    echo.sendto(data, sender)
"""


def bare_echo_precision(command):
    """The same figures for a bare echo of the benchmark's own, asked once a
    second like the responder."""
    echo = harness.start_session(command + ["7"], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL)
    harness._started.append(echo)
    harness.check(echo.stdout.readline() == b"ready\n", "bare echo not ready")
    return measured_replies(echo.pid, 0.0, 1.0)


def build_bare_echo(directory):
    program = os.path.join(directory, "bare_echo")
    subprocess.run(["cc", "-O2", "-o", program,
                    os.path.join(os.path.dirname(__file__), "bare_echo.c")],
                   check=True)
    return program


def burst_pacing():
    with Responder() as responder:
        responder.wait_ready()
        client = Client()
        started = client.send_burst(bytes([i]) * 20 for i in range(5))
        arrivals = [started]
        for i in range(5):
            harness.check(client.receive(3.0) is not None,
                          f"burst reply {i} missing")
            arrivals.append(time.monotonic())
    return {"spacing": [b - a for a, b in zip(arrivals, arrivals[1:])]}


# Warm-up datagrams before the measured ones: ten, so that while measuring
# (datagrams 11 to 20, 396 to 720 bytes) no count gains a digit, which makes
# the report longer and costs that rare pass more calls.
WARM_UP = 10
DATAGRAM = b"s" * 28  # 36 bytes with the UDP header
NOTE = b"# agent note\n"


def grow_report():
    """A datagram after which the byte counts gain a digit."""
    return b"g" * 700


def lengthen_report():
    """Another process lengthens the report; the next datagram, of the
    steady size, makes the pass shrink it back."""
    with open(REPORT, "ab") as report:
        report.write(NOTE)
    return DATAGRAM


def traced_run(wrapper, datagrams, log, changing=None, env=None):
    """Runs the responder under wrapper: the warm-up datagrams, then
    `datagrams` more, then, if given, the datagram that `changing` returns,
    then one whose report cannot be opened, which ends it. Runs with 0 and
    with N datagrams differ by N steady passes exactly."""
    with Responder(wrapper=wrapper, env=env) as responder:
        responder.wait_ready(timeout=20)
        client = Client()
        client.send_burst([DATAGRAM] * WARM_UP)
        for _ in range(WARM_UP):
            harness.check(client.receive(5.0) is not None, "warm-up lost")
        for _ in range(datagrams):
            client.echo(DATAGRAM)
        total, received = WARM_UP + datagrams, (WARM_UP + datagrams) * 36
        if changing:
            harness.wait_report([total, total, received, received], timeout=5)
            data = changing()
            client.echo(data)
            total, received = total + 1, received + len(data) + 8
        # Only once the last pass has written its report.
        harness.wait_report([total, total, received, received], timeout=5)
        os.unlink(REPORT)
        os.mkdir(REPORT)
        client.echo(b"last")
        responder.wait_exit(30)
    with open(log) as text:
        return text.read()


def syscalls(datagrams, changing=None):
    logs = tempfile.mkdtemp()
    log = os.path.join(logs, "strace")
    text = traced_run(["strace", "-f", "-c", "-o", log], datagrams, log,
                      changing)
    counts = {}
    for line in text.splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[-1].isidentifier() and \
                fields[3].isdigit() and fields[-1] != "total":
            counts[fields[-1]] = int(fields[3])
    shutil.rmtree(logs)
    return {"calls": counts}


# The hold's last step reads the clock until the deadline; callgrind counts
# those reads too, as many as the margin and the timer's wake-up leave. The
# function that does it is never inlined, so its inclusive count is taken
# apart from the rest.
FINAL_WAIT = "finishOnClock"


def instructions(datagrams):
    logs = tempfile.mkdtemp()
    log = os.path.join(logs, "callgrind.out")
    # valgrind's own calls in the process would meet the system-call
    # filter: a shim makes the kernel refuse it for this run.
    shim = os.environ.get("ZANDREL_SECCOMP_REFUSED_SHIM", "")
    harness.check(os.path.exists(shim), f"no shim at {shim!r}")
    text = traced_run(["valgrind", "--tool=callgrind",
                       f"--callgrind-out-file={log}"], datagrams, log,
                      env={"LD_PRELOAD": shim})
    total = [line for line in text.splitlines() if line.startswith("totals:")]
    annotated = subprocess.run(
        ["callgrind_annotate", "--inclusive=yes", "--threshold=100", log],
        capture_output=True, text=True, check=True).stdout
    waits = [int(line.split()[0].replace(",", ""))
             for line in annotated.splitlines() if FINAL_WAIT in line]
    shutil.rmtree(logs)
    return {"instructions": int(total[0].split()[1]),
            "final_wait": max(waits, default=0)}


def footprint(binary, tools_prefix=""):
    if not binary or not os.path.exists(binary):
        return None
    stripped = tempfile.mktemp()
    subprocess.run([tools_prefix + "strip", "-o", stripped, binary],
                   check=True)
    size = os.path.getsize(stripped)
    os.unlink(stripped)
    dynamic = subprocess.run([tools_prefix + "readelf", "-d", binary],
                             capture_output=True, text=True).stdout
    needed = [line.split("[")[1].rstrip("]") for line in dynamic.splitlines()
              if "(NEEDED)" in line]
    return {"bytes": size, "needed": needed}


# Timings first, alone, so the tracers' CPU load does not blur them.
BARE_ECHO = []  # the command, once built
TIMING_JOBS = {
    "plain": lambda: hold_precision(False),
    "plus": lambda: hold_precision(True),
    "bare": lambda: bare_echo_precision(BARE_ECHO),
    "bare_python": lambda: bare_echo_precision(
        [sys.executable, "-c", BARE_ECHO_PYTHON]),
    "burst": burst_pacing,
}
COUNTING_JOBS = {
    "strace_base": lambda: syscalls(0),
    "strace_steady": lambda: syscalls(STEADY),
    "strace_grows": lambda: syscalls(0, grow_report),
    "strace_shrinks": lambda: syscalls(0, lengthen_report),
    "callgrind_base": lambda: instructions(0),
    "callgrind_steady": lambda: instructions(STEADY),
}


def ms(seconds):
    return f"{seconds * 1000:.3f}"


def ratio(late, bare, fraction):
    """The median (fraction 0.5) or another percentile of late over that
    of bare."""
    def figure(values):
        return (statistics.median(values) if fraction == 0.5 else
                percentile(values, fraction))
    return f"{figure(late) / figure(bare):.2f}"


def call_list(counts):
    """"N: name n, ..." over the calls whose count is not zero."""
    counts = {name: count for name, count in counts.items() if count}
    return f"{sum(counts.values()):g}: " + ", ".join(
        f"{name} {count:g}" for name, count in sorted(counts.items()))


def print_table(results, host, target):
    rows = []

    def row(what, value):
        rows.append((what, value))

    yardsticks = {"bare": "C", "bare_python": "Python"}
    for mode in ("plain", "plus", "bare", "bare_python"):
        r = results[mode]
        what = (f"bare echo in {yardsticks[mode]}" if mode in yardsticks
                else f"hold, {mode}")
        if "error" in r:
            row(f"lateness, {what}", r["error"])
            continue
        late = r["late"]
        row(f"lateness, {what} (median / p90 / max / min ms)",
            f"{ms(statistics.median(late))} / {ms(percentile(late, 0.9))} / "
            f"{ms(max(late))} / {ms(min(late))}")
        for bare, language in yardsticks.items():
            if mode not in yardsticks and "late" in results[bare]:
                row(f"  against the bare echo in {language} (median / p90)",
                    f"{ratio(late, results[bare]['late'], 0.5)} / "
                    f"{ratio(late, results[bare]['late'], 0.9)}")
        sleeps = r["sleep"]
        row("  plain 1 s sleep lateness, same run (median / p90 / max ms)",
            f"{ms(statistics.median(sleeps))} / {ms(percentile(sleeps, 0.9))}"
            f" / {ms(max(sleeps))}")
        row(f"CPU time per datagram, {what} (us, from schedstat)",
            f"{r['cpu_us']:.1f}")
    burst = results["burst"]
    if "spacing" in burst:
        row("burst of 5: reply spacing (ms)",
            " ".join(ms(s) for s in burst["spacing"]))
    base, steady = results["strace_base"], results["strace_steady"]
    if "calls" in base and "calls" in steady:
        per = {name: (steady["calls"].get(name, 0) -
                      base["calls"].get(name, 0)) / STEADY
               for name in steady["calls"]}
        row("system calls per datagram, steady state", call_list(per))
        for how in ("grows", "shrinks"):
            changed = results[f"strace_{how}"]
            if "calls" not in changed:
                row(f"system calls, pass whose report {how}", f"{changed}")
                continue
            # Beyond a steady pass: the changed run has one pass more.
            more = {name: changed["calls"].get(name, 0) -
                    base["calls"].get(name, 0) - per.get(name, 0)
                    for name in set(changed["calls"]) | set(per)}
            row(f"  more on a pass whose report {how}", call_list(more))
    else:
        row("system calls per datagram", f"{base} {steady}")
    base, steady = results["callgrind_base"], results["callgrind_steady"]
    if "instructions" in base and "instructions" in steady:
        wait = (steady["final_wait"] - base["final_wait"]) / STEADY
        every = (steady["instructions"] - base["instructions"]) / STEADY
        row("instructions per datagram besides the final wait (callgrind)",
            f"{every - wait:.0f}")
        row("  in the final wait on the clock", f"{wait:.0f}")
    else:
        row("instructions per datagram", f"{base} {steady}")
    plain = results["plain"]
    if "rss_anon" in plain:
        row(f"RssAnon / VmHWM after {SINGLES + 1} datagrams (KiB)",
            f"{plain['rss_anon']} / {plain['hwm']}")
        row(f"idle {IDLE_SECONDS} s: voluntary switches / CPU time (us)",
            f"{plain['idle_switches']} / {plain['idle_cpu_us']:.1f}")
    for name, binary, prefix in (("host", host, ""),
                                 ("target", target, "mips-linux-gnu-")):
        figures = footprint(binary, prefix)
        if figures:
            row(f"{name} binary: stripped bytes / NEEDED",
                f"{figures['bytes']} / {' '.join(figures['needed'])}")
    print_rows(("measure", "value"), rows)


def main():
    arguments = [a for a in sys.argv[1:] if not a.startswith("--")]
    host = os.path.abspath(arguments[0])
    target = os.path.abspath(arguments[1]) if len(arguments) > 1 else ""
    enter_sandbox(host)
    programs = tempfile.mkdtemp()
    BARE_ECHO.append(build_bare_echo(programs))
    results = run_together(TIMING_JOBS)
    shutil.rmtree(programs)
    # A responder that failed the timings fails the traced runs too, only
    # slower: stop here.
    if not failed_jobs(results):
        results.update(run_together(COUNTING_JOBS))
        print_table(results, host, target)
        if "--raw" in sys.argv:
            print(json.dumps({name: results[name] for name in
                              ("plain", "plus", "bare", "bare_python")}))
    failed = failed_jobs(results)
    for name in failed:
        print(f"job {name} failed: {results[name]['error']}")
    if failed:
        sys.exit(1)


def failed_jobs(results):
    return [name for name, result in results.items() if "error" in result]


main()
