# SPDX-License-Identifier: ISC
"""What the probe's manual says its JSON holds, read from the page itself so
that a test can hold the output to it."""

import os
import re

MANUAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                      "docs", "zandrel-probe.1")


def documented_json_members(section=".Ss JSON"):
    """The members each list of the manual's JSON section names, in order:
    the document's, a reply's, the summary's; and those of the summary's
    rtt_ms object."""
    with open(MANUAL) as manual:
        text = manual.read()
    text = text[text.index(section + "\n"):]
    text = text[:re.search(r"^\.S[hs] ", text[1:], re.MULTILINE).start() + 1]
    lists = re.findall(r"^\.Bl -tag.*?^\.El$", text, re.MULTILINE | re.DOTALL)
    members = []
    for block in lists:
        names = set()
        for line in re.findall(r"^\.It Li (.*)$", block, re.MULTILINE):
            names.update(name.strip() for name in line.split(",")
                         if name.strip())
        members.append(names)
    rtt_item = lists[-1][lists[-1].index(".It Li rtt_ms"):]
    rtt = set()
    for line in re.findall(r"^\.Li (.*)$", rtt_item, re.MULTILINE):
        rtt.update(name.strip() for name in line.split(",")
                   if name.strip() and name.strip() != "null")
    return members, rtt
