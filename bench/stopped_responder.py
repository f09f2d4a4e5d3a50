# SPDX-License-Identifier: ISC
"""The benchmark fails within seconds against a responder that stops
answering and reporting, and leaves nothing it started running. The
responder is a stand-in that prints the banner, notes its process id and
then only sleeps; the benchmark runs it as it runs the real binary, also
under strace and valgrind.

Usage: stopped_responder.py BENCH_PY
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LIMIT = 60  # seconds the benchmark may take to give up

STAND_IN = """#!/bin/sh
echo $$ >>"{pids}"
echo "$0: waiting for data on port UDP 7"
exec sleep 600
"""


def running(pid):
    """Whether the process runs: an ended one may stay a zombie for a
    moment, until whoever inherited it reaps it."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def stand_ins(pids):
    try:
        with open(pids) as listed:
            return [int(line) for line in listed if line.strip()]
    except FileNotFoundError:
        return []


def main():
    bench = sys.argv[1]
    work = tempfile.mkdtemp()
    pids = os.path.join(work, "pids")
    stand_in = os.path.join(work, "stopped")
    with open(stand_in, "w") as script:
        script.write(STAND_IN.format(pids=pids))
    os.chmod(stand_in, 0o755)
    failures = []
    started = time.monotonic()
    # A session of its own, so that a benchmark that does not give up is
    # ended with everything it started.
    process = subprocess.Popen([sys.executable, bench, stand_in, "--quick"],
                               stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True,
                               start_new_session=True)
    try:
        output, _ = process.communicate(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        failures.append(f"the benchmark still ran after {LIMIT} s")
    took = time.monotonic() - started
    print(output)
    seen = stand_ins(pids)
    left = [pid for pid in seen if running(pid)]
    for pid in left:  # the stand-ins this check started, by their ids
        os.kill(pid, signal.SIGKILL)
    shutil.rmtree(work)
    if process.returncode == 0:
        failures.append("the benchmark passed")
    elif " failed: " not in output:
        failures.append("the benchmark ended without naming a failed job")
    if not seen:
        failures.append("the stand-in never ran")
    if left:
        failures.append(f"stand-ins left running: {left}")
    print(f"ended with status {process.returncode} after {took:.1f} s; "
          f"{len(seen)} stand-ins started, {len(left)} left")
    for failure in failures:
        print(f"FAIL: {failure}")
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    sys.exit(1 if failures else 0)


main()
