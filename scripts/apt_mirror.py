#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Prints the mirror, the components and the keyring of the first enabled
deb source of this machine that carries the given suite, one per line, read
from /etc/apt/sources.list and sources.list.d (one-line and deb822 forms)."""
import glob
import sys


def one_line_sources(path):
    for line in open(path, encoding="utf-8"):
        words = line.split("#", 1)[0].split()
        if not words or words[0] != "deb":
            continue
        words = words[1:]
        options = {}
        if words and words[0].startswith("["):
            text = []
            while words:
                text.append(words.pop(0))
                if text[-1].endswith("]"):
                    break
            for option in " ".join(text).strip("[] ").split():
                key, _, value = option.partition("=")
                options[key] = value
        if len(words) >= 2:
            yield words[0], words[1:2], words[2:], options.get("signed-by", "")


def deb822_sources(path):
    text = open(path, encoding="utf-8").read()
    for paragraph in text.split("\n\n"):
        fields, key = {}, None
        for line in paragraph.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0] in " \t" and key:
                continue  # an inline key block or a folded value
            key, _, value = line.partition(":")
            key = key.strip().lower()
            fields[key] = value.strip()
        if "deb" not in fields.get("types", "").split():
            continue
        if fields.get("enabled", "yes").lower() == "no":
            continue
        keyring = fields.get("signed-by", "")
        keyring = keyring if keyring.startswith("/") else ""
        for uri in fields.get("uris", "").split():
            yield (uri, fields.get("suites", "").split(),
                   fields.get("components", "").split(), keyring)


def main():
    suite = sys.argv[1]
    entries = []
    for path in ["/etc/apt/sources.list"] + sorted(
            glob.glob("/etc/apt/sources.list.d/*.list")):
        try:
            entries += list(one_line_sources(path))
        except FileNotFoundError:
            pass
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        entries += list(deb822_sources(path))
    for uri, suites, components, keyring in entries:
        if suite in suites:
            print(uri)
            print(",".join(components or ["main"]))
            print(keyring)
            return 0
    print(f"no enabled deb source of this machine carries {suite}",
          file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
