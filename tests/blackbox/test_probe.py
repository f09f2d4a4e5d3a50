"""zandrel-probe against the real responder: every datagram back intact in
plain and in plus mode, with the responder's fields read out; a source
filter that refuses the probe shows every datagram lost; bad options get
the usage line and status 2.
"""

import json
import os
import shlex
import subprocess

from harness import EMULATOR, Responder, check, run

PROBE = os.environ.get("ZANDREL_PROBE", "")


def probe(*arguments, timeout=30):
    result = subprocess.run(EMULATOR + [PROBE, *arguments],
                            capture_output=True, timeout=timeout)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def plain():
    with Responder() as responder:
        responder.wait_ready()
        status, output, errors = probe("--count", "3", "--interval", "1100",
                                       "127.0.0.1")
        check(status == 0, f"status {status}: {output}{errors}")
        lines = output.splitlines()
        check(lines[0] == "PROBE 127.0.0.1 port 7: 3 datagrams of 64 bytes",
              lines[0])
        for sequence, line in enumerate(lines[1:4]):
            words = line.split()
            check(words[:2] == [f"seq={sequence}", "bytes=64"], line)
            check(950 <= float(words[2][4:]) <= 2000, f"round trip: {line}")
            check("CORRUPTED" not in line and "resp_seq" not in line, line)
        check("3 sent, 3 received, 0 lost, 0 duplicated, 0 reordered, "
              "0 corrupted, 0 late" in output, output)


def plus_json():
    with Responder("--plus", "--port", "7007") as responder:
        responder.wait_ready("7007")
        status, output, errors = probe("--plus", "--json", "--count", "3",
                                       "--size", "20", "--interval", "1100",
                                       "--port", "7007", "localhost")
        check(status == 0, f"status {status}: {output}{errors}")
        document = json.loads(output)
        check(document["plus"] is True and document["size"] == 20, output)
        replies = document["replies"]
        check([reply["seq"] for reply in replies] == [0, 1, 2], output)
        check([reply["responder_seq"] for reply in replies] == [0, 1, 2],
              output)
        for reply in replies:
            check(reply["hold_s"] in (1, 2) and not reply["corrupted"],
                  f"reply {reply}")
            check(reply["reply_time"] - reply["receive_time"] ==
                  reply["hold_s"], f"reply {reply}")
        summary = document["summary"]
        check(summary["received"] == 3 and summary["lost"] == 0, output)
        check(summary["rtt_ms"]["min"] <= summary["rtt_ms"]["median"]
              <= summary["rtt_ms"]["max"], output)


def refused_probe_loses_all():
    with Responder("--src", "127.0.0.2") as responder:
        responder.wait_ready()
        status, output, _ = probe("--count", "2", "--interval", "200",
                                  "--timeout", "2500", "--bind", "127.0.0.1",
                                  "127.0.0.1")
        check(status == 1, f"status {status}: {output}")
        check("2 sent, 0 received, 2 lost" in output, output)
        status, output, _ = probe("--count", "1", "--bind", "127.0.0.2",
                                  "127.0.0.1")
        check(status == 0, f"accepted address: status {status}: {output}")


def bad_options():
    for arguments in (["--size", "10", "--plus", "h"], ["--port", "x", "h"],
                      [], ["--frobnicate", "h"]):
        status, output, errors = probe(*arguments)
        check(status == 2, f"{shlex.join(arguments)}: status {status}")
        check(errors.splitlines()[-1].startswith("usage: zandrel-probe"),
              f"{shlex.join(arguments)}: {errors!r}")
        check(output == "", f"{shlex.join(arguments)}: output {output!r}")


run({
    "plain: every datagram back intact": plain,
    "plus, JSON: the responder's fields read out": plus_json,
    "a source filter refusing the probe: all lost": refused_probe_loses_all,
    "bad options: usage and status 2": bad_options,
})
