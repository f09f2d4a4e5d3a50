#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Echoes to the responder on 127.0.0.1:7, run in the container's network
namespace. `once`: one datagram, answered after about a second. `recover
SECONDS`: one datagram per attempt until one is answered after an attempt
that was not; that must happen within SECONDS of the start."""
import socket
import sys
import time

ADDRESS = ("127.0.0.1", 7)


def attempt(number, timeout):
    data = b"zandrel-%06d" % number + b"." * 16
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.connect(ADDRESS)
        s.settimeout(timeout)
        start = time.monotonic()
        s.send(data)
        try:
            while True:
                reply = s.recv(2048)
                if reply == data:
                    return time.monotonic() - start, "answered"
        except ConnectionRefusedError:
            return time.monotonic() - start, "refused (nothing on port 7)"
        except socket.timeout:
            return time.monotonic() - start, "no answer"


def main():
    if sys.argv[1] == "once":
        elapsed, outcome = attempt(0, 5.0)
        print(f"{outcome} after {elapsed:.3f} s")
        return 0 if outcome == "answered" and 0.9 <= elapsed <= 2.5 else 1
    limit = float(sys.argv[2])
    start = time.monotonic()
    missed = False
    for number in range(1, 100):
        sent = time.monotonic() - start
        if sent > limit:
            break
        elapsed, outcome = attempt(number, 3.0)
        print(f"datagram sent at {sent:5.2f} s: {outcome} after {elapsed:.3f} s")
        if outcome != "answered":
            missed = True
            time.sleep(0.5)
        elif missed:
            done = sent + elapsed
            print(f"answered again {done:.2f} s after the start")
            return 0 if done <= limit else 1
    print(f"not answered again within {limit} s")
    return 1


if __name__ == "__main__":
    sys.exit(main())
