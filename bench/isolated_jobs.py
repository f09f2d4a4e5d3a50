# SPDX-License-Identifier: ISC
"""Benchmark jobs, each run in a child of its own inside private namespaces,
so that what one starts or leaves behind never meets another's; each result
comes back as JSON through a pipe, or {"error": ...} when the job raised."""

import json
import os

import harness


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
