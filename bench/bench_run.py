# SPDX-License-Identifier: ISC
"""How a benchmark runs: in a user namespace of its own, each job in a child
inside private namespaces, so that what one starts or leaves behind never
meets another's (its result back as JSON through a pipe, or {"error": ...}
when the job raised), and its figures as one table."""

import json
import os
import sys

import harness


def enter_sandbox(host):
    """Runs this script again as root of a new user namespace, once, with
    the responder binary host."""
    if os.environ.get("ZANDREL_IN_SANDBOX") != "1":
        os.environ["ZANDREL_IN_SANDBOX"] = "1"
        os.environ["ZANDREL_BINARY"] = host
        os.execvp("unshare", ["unshare", "--user", "--map-root-user", "--",
                              sys.executable, *sys.argv])
    harness.BINARY = host


def start_job(job):
    """Forks a child that runs job; returns its pid and the pipe's read
    end."""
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
    return pid, read_end


def job_result(pid, read_end):
    """The started job's result, once it has ended."""
    chunks = []
    while True:
        chunk = os.read(read_end, 1 << 20)
        if not chunk:
            break
        chunks.append(chunk)
    os.close(read_end)
    os.waitpid(pid, 0)
    return json.loads(b"".join(chunks) or b'{"error": "none"}')


def run_alone(job):
    """One job, waited for before the next starts."""
    return job_result(*start_job(job))


def run_together(jobs):
    """Every job of the dict at once; their results by the same names."""
    started = {name: start_job(job) for name, job in jobs.items()}
    return {name: job_result(*child) for name, child in started.items()}


def print_rows(heading, rows):
    """rows of (what, value) under heading, a pair of column titles."""
    width = max(len(what) for what, _ in rows)
    print(f"{heading[0].ljust(width)}  {heading[1]}")
    print(f"{'-' * width}  {'-' * len(heading[1])}")
    for what, value in rows:
        print(f"{what.ljust(width)}  {value}")
