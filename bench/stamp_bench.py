# SPDX-License-Identifier: ISC
"""Measures the reflector (zandrel --stamp) over loopback beside a plain C
reflector of the benchmark's own and a spinning echo, the physical floor,
in one run, and prints one table. The figures are reported, never
asserted: timings depend on the machine.

Usage: stamp_bench.py HOST_BINARY [--quick]

Each measurement runs alone in namespaces of its own, one after another, so
that none takes CPU from another. The sender is C (stamp_load.c): T1 read
before its send, T4 the kernel's receive stamp of the reply.
  - turnaround: T3 - T2 of one packet at a time, zandrel and the plain
    reflector;
  - round trip: (T4 - T1) - (T3 - T2) through each reflector, T4 - T1
    through the spinning echo, which has no turnaround to take off;
  - load: 20,000 packets/s for 10 s, the replies counted and the
    reflector's CPU time from the scheduler;
  - memory: 1,000,000 packets from 10,000 senders, the reflector's
    resident memory before and after, stateless and --stateful.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import harness
from harness import Responder, resident_anonymous_kib, schedstat_ns
from bench_run import enter_sandbox, print_rows, run_alone
from stamp import counts

QUICK = "--quick" in sys.argv
SINGLES = 2000 if QUICK else 20000
LOAD_RATE, LOAD_SECONDS = 20000, 2 if QUICK else 10
MEMORY_RATE, MEMORY_SECONDS = 100000, 1 if QUICK else 10
MEMORY_SENDERS = 10000
HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = {}


def build(directory):
    for name in ("plain_reflector", "spin_echo", "stamp_load"):
        program = os.path.join(directory, name)
        subprocess.run(["cc", "-O2", "-o", program,
                        os.path.join(HERE, f"{name}.c")], check=True)
        PROGRAMS[name] = program


class Program:
    """A C program of the benchmark, started and waited for."""

    def __init__(self, name, *arguments):
        self.process = harness.start_session(
            [PROGRAMS[name], *map(str, arguments)], stdout=subprocess.PIPE)
        harness._started.append(self.process)
        line = self.process.stdout.readline()
        if line != b"ready\n":
            raise harness.Failure(f"{name} did not start: {line!r}")


def sender(*arguments, timeout=120):
    done = subprocess.run([PROGRAMS["stamp_load"], *map(str, arguments)],
                          stdout=subprocess.PIPE, check=True, timeout=timeout)
    return json.loads(done.stdout)


def zandrel(*arguments):
    responder = Responder("--stamp", "--local", "127.0.0.1", *arguments)
    responder.wait_ready("862")
    return responder


def latency_of(start):
    def job():
        port = start()
        result = sender("latency", port, SINGLES, 44)
        return {"rtt": result["rtt"], "turnaround": result["turnaround"],
                "lost": result["lost"]}
    return job


def start_zandrel():
    zandrel()
    return 862


def start_plain():
    Program("plain_reflector", 8621)
    return 8621


def start_spin():
    Program("spin_echo", 8622)
    return 8622


def load_job():
    responder = zandrel()
    pid = responder.process.pid
    cpu_before, started = schedstat_ns(pid), time.monotonic()
    result = sender("load", 862, LOAD_RATE, LOAD_SECONDS, 1, 44)
    result["cpu"] = (schedstat_ns(pid) - cpu_before) / 1e9 / (
        time.monotonic() - started)
    result["reflector"] = counts(responder)
    return result


def memory_job(*arguments):
    def job():
        responder = zandrel(*arguments)
        pid = responder.process.pid
        sender("load", 862, 1000, 1, 1, 44)  # the first pages touched
        before = (resident_anonymous_kib(pid),
                  harness.process_status(pid)["VmRSS"])
        result = sender("load", 862, MEMORY_RATE, MEMORY_SECONDS,
                        MEMORY_SENDERS, 44, timeout=300)
        result["before"] = before
        result["after"] = (resident_anonymous_kib(pid),
                           harness.process_status(pid)["VmRSS"])
        result["peak"] = harness.process_status(pid)["VmHWM"]
        return result
    return job


JOBS = {
    "zandrel": latency_of(start_zandrel),
    "plain": latency_of(start_plain),
    "spin": latency_of(start_spin),
    "load": load_job,
    "memory": memory_job(),
    "memory_stateful": memory_job("--stateful"),
}


def us(nanoseconds):
    return f"{nanoseconds / 1000:.1f} us"


def print_table(results):
    zandrel_rtt = [r - t for r, t in zip(results["zandrel"]["rtt"],
                                         results["zandrel"]["turnaround"])]
    plain_rtt = [r - t for r, t in zip(results["plain"]["rtt"],
                                       results["plain"]["turnaround"])]
    floor = statistics.median(results["spin"]["rtt"])
    turnaround = statistics.median(results["zandrel"]["turnaround"])
    plain_turnaround = statistics.median(results["plain"]["turnaround"])
    load, memory, stateful = (results["load"], results["memory"],
                              results["memory_stateful"])
    rows = [
        ("turnaround T3-T2, median: zandrel", us(turnaround)),
        ("turnaround T3-T2, median: plain C reflector", us(plain_turnaround)),
        ("round trip less turnaround, median: zandrel",
         f"{us(statistics.median(zandrel_rtt))} "
         f"({statistics.median(zandrel_rtt) / floor:.2f} x floor)"),
        ("round trip less turnaround, median: plain C reflector",
         f"{us(statistics.median(plain_rtt))} "
         f"({statistics.median(plain_rtt) / floor:.2f} x floor)"),
        ("round trip, median: spinning echo (floor)", us(floor)),
        ("whole round trip T4-T1, median: zandrel",
         us(statistics.median(results["zandrel"]["rtt"]))),
        ("packets timed one at a time, lost",
         f"{SINGLES} each, {results['zandrel']['lost']} / "
         f"{results['plain']['lost']} / {results['spin']['lost']}"),
        (f"{LOAD_RATE}/s for {LOAD_SECONDS} s: sent, answered",
         f"{load['sent']}, {load['received']} "
         f"({load['sent'] - load['received']} lost; the reflector "
         f"received {load['reflector']['received']}, answered "
         f"{load['reflector']['reflected']})"),
        (f"{LOAD_RATE}/s: reflector CPU", f"{load['cpu'] * 100:.1f} % of a core"),
        (f"{MEMORY_RATE * MEMORY_SECONDS} packets from {MEMORY_SENDERS} "
         "senders: RssAnon before, after",
         f"{memory['before'][0]} kB, {memory['after'][0]} kB "
         f"(VmRSS {memory['before'][1]}, {memory['after'][1]}; "
         f"{memory['received']} answered)"),
        ("the same, --stateful: RssAnon before, after",
         f"{stateful['before'][0]} kB, {stateful['after'][0]} kB "
         f"(VmRSS {stateful['before'][1]}, {stateful['after'][1]}; "
         f"{stateful['received']} answered)"),
    ]
    print_rows(("STAMP reflector over loopback", "figure"), rows)


def main():
    arguments = [a for a in sys.argv[1:] if not a.startswith("--")]
    host = os.path.abspath(arguments[0])
    enter_sandbox(host)
    directory = tempfile.mkdtemp()
    try:
        build(directory)
        results = {name: run_alone(job) for name, job in JOBS.items()}
    finally:
        shutil.rmtree(directory)
    failed = [name for name, result in results.items() if "error" in result]
    for name in failed:
        print(f"job {name} failed: {results[name]['error']}")
    if failed:
        sys.exit(1)
    print_table(results)


main()
