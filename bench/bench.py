"""Measures what a datagram costs the responder and how precisely it holds,
on the real binary in private namespaces, and prints one table. The figures
are reported, never asserted: timings depend on the machine.

Usage: bench.py HOST_BINARY [TARGET_BINARY] [--quick]
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests",
                                "blackbox"))
import harness  # noqa: E402
from harness import REPORT, Client, Responder  # noqa: E402

QUICK = "--quick" in sys.argv
# Where the host preset builds it (make bench builds it too).
SECCOMP_REFUSED_SHIM = os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "build", "host",
    "tests", "libzandrel_seccomp_refused_shim.so")
SINGLES = 5 if QUICK else 20
STEADY = 3 if QUICK else 10
IDLE_SECONDS = 2 if QUICK else 5


def schedstat_ns(pid):
    with open(f"/proc/{pid}/schedstat") as stat:
        return int(stat.read().split()[0])


def status_field(pid, name):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return None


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


def hold_precision(plus):
    """Lateness of SINGLES replies beyond one second, one datagram at a time,
    beside the lateness of plain one-second sleeps taken meanwhile."""
    with Responder(*(["--plus"] if plus else [])) as responder:
        responder.wait_ready()
        pid = responder.process.pid
        client = Client()
        client.echo(b"warm-up" * 4)
        sleeper = subprocess.Popen([sys.executable, "-c", SLEEPER,
                                    str(SINGLES)], stdout=subprocess.PIPE)
        late = []
        cpu_before = schedstat_ns(pid)
        for _ in range(SINGLES):
            client.send(b"p" * 28)
            reply = client.receive(3.0)
            late.append(reply[2] - 1.0)
        cpu_per_datagram = (schedstat_ns(pid) - cpu_before) / SINGLES
        sleeps = json.loads(sleeper.communicate(timeout=SINGLES + 10)[0])
        result = {
            "late": late, "sleep": sleeps,
            "cpu_us": cpu_per_datagram / 1000,
            "rss_anon": status_field(pid, "RssAnon"),
            "hwm": status_field(pid, "VmHWM"),
        }
        if not plus:
            switches = status_field(pid, "voluntary_ctxt_switches")
            cpu_idle = schedstat_ns(pid)
            time.sleep(IDLE_SECONDS)
            result["idle_switches"] = (
                status_field(pid, "voluntary_ctxt_switches") - switches)
            result["idle_cpu_us"] = (schedstat_ns(pid) - cpu_idle) / 1000
    return result


def burst_pacing():
    with Responder() as responder:
        responder.wait_ready()
        client = Client()
        started = client.send_burst(bytes([i]) * 20 for i in range(5))
        arrivals = [started]
        for _ in range(5):
            client.receive(3.0)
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


def instructions(datagrams):
    logs = tempfile.mkdtemp()
    log = os.path.join(logs, "callgrind.out")
    # valgrind's own calls in the process would meet the system-call
    # filter: a shim makes the kernel refuse it for this run.
    shim = os.environ.get("ZANDREL_SECCOMP_REFUSED_SHIM", SECCOMP_REFUSED_SHIM)
    harness.check(os.path.exists(shim), f"no shim at {shim!r}")
    text = traced_run(["valgrind", "--tool=callgrind",
                       f"--callgrind-out-file={log}"], datagrams, log,
                      env={"LD_PRELOAD": shim})
    total = [line for line in text.splitlines() if line.startswith("totals:")]
    shutil.rmtree(logs)
    return {"instructions": int(total[0].split()[1])}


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
TIMING_JOBS = {
    "plain": lambda: hold_precision(False),
    "plus": lambda: hold_precision(True),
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


def run_jobs(jobs):
    """Each job in namespaces of its own, all at once; results come back as
    JSON through a pipe."""
    pipes = {}
    for name, job in jobs.items():
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read_end)
            try:
                harness._private_namespaces()
                result = job()
            except Exception as error:  # noqa: BLE001 - reported, not fatal
                result = {"error": repr(error)}
            finally:
                harness._end_responders()
            os.write(write_end, json.dumps(result).encode())
            os._exit(0)
        os.close(write_end)
        pipes[name] = (pid, read_end)
    results = {}
    for name, (pid, read_end) in pipes.items():
        chunks = []
        while True:
            chunk = os.read(read_end, 65536)
            if not chunk:
                break
            chunks.append(chunk)
        os.waitpid(pid, 0)
        results[name] = json.loads(b"".join(chunks) or b'{"error": "none"}')
    return results


def ms(seconds):
    return f"{seconds * 1000:.3f}"


def call_list(counts):
    """"N: name n, ..." over the calls whose count is not zero."""
    counts = {name: count for name, count in counts.items() if count}
    return f"{sum(counts.values()):g}: " + ", ".join(
        f"{name} {count:g}" for name, count in sorted(counts.items()))


def print_table(results, host, target):
    rows = []

    def row(what, value):
        rows.append((what, value))

    for mode in ("plain", "plus"):
        r = results[mode]
        if "error" in r:
            row(f"hold lateness, {mode}", r["error"])
            continue
        late = r["late"]
        row(f"hold lateness, {mode} (median / p90 / max ms)",
            f"{ms(statistics.median(late))} / {ms(percentile(late, 0.9))} / "
            f"{ms(max(late))}")
        sleeps = r["sleep"]
        row("  plain 1 s sleep lateness, same run (median / p90 / max ms)",
            f"{ms(statistics.median(sleeps))} / {ms(percentile(sleeps, 0.9))}"
            f" / {ms(max(sleeps))}")
        row(f"CPU time per datagram, {mode} (us, from schedstat)",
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
        row("instructions per datagram (callgrind)",
            f"{(steady['instructions'] - base['instructions']) / STEADY:.0f}")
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
    width = max(len(what) for what, _ in rows)
    print(f"{'measure'.ljust(width)}  value")
    print(f"{'-' * width}  -----")
    for what, value in rows:
        print(f"{what.ljust(width)}  {value}")


def main():
    arguments = [a for a in sys.argv[1:] if not a.startswith("--")]
    host = os.path.abspath(arguments[0])
    target = os.path.abspath(arguments[1]) if len(arguments) > 1 else ""
    if os.environ.get("ZANDREL_IN_SANDBOX") != "1":
        os.environ["ZANDREL_IN_SANDBOX"] = "1"
        os.environ["ZANDREL_BINARY"] = host
        os.execvp("unshare", ["unshare", "--user", "--map-root-user", "--",
                              sys.executable, *sys.argv])
    harness.BINARY = host
    results = run_jobs(TIMING_JOBS)
    results.update(run_jobs(COUNTING_JOBS))
    print_table(results, host, target)
    if "--raw" in sys.argv:
        print(json.dumps({name: results[name] for name in ("plain", "plus")}))
    failed = [name for name, result in results.items() if "error" in result]
    if failed:
        print(f"jobs that failed: {', '.join(failed)}")
        sys.exit(1)


main()
