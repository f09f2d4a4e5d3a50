#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Builds the OpenWrt package of the responder from its static binaries.

The package is what opkg installs: a gzip'd tar of debian-binary,
control.tar.gz and data.tar.gz. Every member is owned by root with its mode
set here, not taken from the build tree, and the same inputs give the same
bytes. A binary that needs a loader or a shared library is refused, since
the package promises nothing but the kernel.
"""

import argparse
import gzip
import io
import os
import struct
import subprocess
import sys
import tarfile
import tempfile

PT_DYNAMIC, PT_INTERP, DT_NEEDED = 2, 3, 1


def dynamic_needs(path):
    """Why the ELF file cannot run on its own, or None when it can."""
    with open(path, "rb") as elf:
        image = elf.read()
    if image[:4] != b"\x7fELF":
        return "is not an ELF file"
    wide = image[4] == 2
    order = ">" if image[5] == 2 else "<"
    if wide:
        phoff, = struct.unpack_from(order + "Q", image, 32)
        phentsize, phnum = struct.unpack_from(order + "HH", image, 54)
    else:
        phoff, = struct.unpack_from(order + "I", image, 28)
        phentsize, phnum = struct.unpack_from(order + "HH", image, 42)
    entry = order + ("qq" if wide else "ii")
    for index in range(phnum):
        at = phoff + index * phentsize
        kind, = struct.unpack_from(order + "I", image, at)
        if kind == PT_INTERP:
            return "needs a program interpreter"
        if kind != PT_DYNAMIC:
            continue
        if wide:
            offset, = struct.unpack_from(order + "Q", image, at + 8)
            size, = struct.unpack_from(order + "Q", image, at + 32)
        else:
            offset, = struct.unpack_from(order + "I", image, at + 4)
            size, = struct.unpack_from(order + "I", image, at + 16)
        step = struct.calcsize(entry)
        for tag_at in range(offset, offset + size - step + 1, step):
            tag, _ = struct.unpack_from(entry, image, tag_at)
            if tag == DT_NEEDED:
                return "needs a shared library"
            if tag == 0:
                break
    return None


class Archive:
    """A gzip'd tar whose members all belong to root."""

    def __init__(self, mtime):
        self.mtime = mtime
        self.buffer = io.BytesIO()
        self.tar = tarfile.open(fileobj=self.buffer, mode="w",
                                format=tarfile.GNU_FORMAT)

    def _info(self, name, kind, mode, size=0):
        info = tarfile.TarInfo(name)
        info.type, info.mode, info.size = kind, mode, size
        info.uid = info.gid = 0
        info.uname = info.gname = "root"
        info.mtime = self.mtime
        return info

    def directory(self, name):
        self.tar.addfile(self._info(name, tarfile.DIRTYPE, 0o755))

    def file(self, name, data, mode):
        self.tar.addfile(self._info(name, tarfile.REGTYPE, mode, len(data)),
                         io.BytesIO(data))

    def gzipped(self):
        self.tar.close()
        packed = io.BytesIO()
        with gzip.GzipFile(fileobj=packed, mode="wb", mtime=self.mtime,
                           filename="") as stream:
            stream.write(self.buffer.getvalue())
        return packed.getvalue()


# What an OpenWrt architecture label says of the ELF header: class (1 for
# 32-bit, 2 for 64-bit), byte order (1 little, 2 big) and machine, by the
# label's CPU family before the first "_". MIPS o32 is the only MIPS ABI
# OpenWrt's 32-bit labels name.
EM_MIPS, EM_ARM, EM_AARCH64 = 8, 40, 183
LABEL_FAMILIES = {
    "mips": (1, 2, EM_MIPS, "32-bit big-endian MIPS"),
    "mipsel": (1, 1, EM_MIPS, "32-bit little-endian MIPS"),
    "arm": (1, 1, EM_ARM, "32-bit little-endian ARM"),
    "aarch64": (2, 1, EM_AARCH64, "64-bit ARM"),
}


def label_contradiction(path, label):
    """Why the ELF file cannot be packaged under label, or None."""
    family = LABEL_FAMILIES.get(label.split("_", 1)[0])
    if family is None:
        return f"has no known CPU family in the label {label}"
    with open(path, "rb") as elf:
        header = elf.read(20)
    wide, order, machine, name = family
    order_text = "<" if header[5] == 1 else ">"
    seen = (header[4], header[5],
            struct.unpack_from(order_text + "H", header, 18)[0])
    if seen != (wide, order, machine):
        return (f"is not {name} code (ELF class {seen[0]}, data {seen[1]}, "
                f"machine {seen[2]}), as the label {label} says")
    return None


def read(path):
    with open(path, "rb") as source:
        return source.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--arch", required=True)
    parser.add_argument("--maintainer", required=True)
    parser.add_argument("--license", required=True)
    parser.add_argument("--description", required=True)
    parser.add_argument("--responder", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--strip", required=True,
                        help="the target's strip program")
    parser.add_argument("--packaging", required=True,
                        help="the packaging/ directory of the sources")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    for binary in (args.responder, args.probe):
        why = dynamic_needs(binary)
        if why:
            sys.exit(f"{binary} {why}: the package takes static binaries")
        why = label_contradiction(binary, args.arch)
        if why:
            sys.exit(f"{binary} {why}")

    # The newest input dates every member, unless the build fixes a date.
    inputs = [args.responder, args.probe]
    inputs += [os.path.join(args.packaging, name) for name in
               ("zandrel.init", "zandrel.config", "openwrt/postinst",
                "openwrt/prerm")]
    mtime = int(os.environ.get("SOURCE_DATE_EPOCH") or
                max(os.stat(path).st_mtime for path in inputs))

    # The device's flash holds no symbols.
    with tempfile.TemporaryDirectory() as scratch:
        stripped = []
        for binary in (args.responder, args.probe):
            copy = os.path.join(scratch, os.path.basename(binary))
            subprocess.run([args.strip, "-o", copy, binary], check=True)
            stripped.append(read(copy))

    files = [
        ("./usr/sbin/zandrel", stripped[0], 0o755),
        ("./usr/bin/zandrel-probe", stripped[1], 0o755),
        ("./etc/init.d/zandrel", read(inputs[2]), 0o755),
        ("./etc/config/zandrel", read(inputs[3]), 0o644),
    ]
    data = Archive(mtime)
    data.directory("./")
    for directory in ("./usr/", "./usr/sbin/", "./usr/bin/", "./etc/",
                      "./etc/init.d/", "./etc/config/"):
        data.directory(directory)
    for name, content, mode in files:
        data.file(name, content, mode)

    control_text = (
        f"Package: zandrel\n"
        f"Version: {args.version}\n"
        f"Depends:\n"
        f"License: {args.license}\n"
        f"Section: net\n"
        f"Architecture: {args.arch}\n"
        f"Maintainer: {args.maintainer}\n"
        f"Installed-Size: {sum(len(content) for _, content, _ in files)}\n"
        f"Description: {args.description}\n")
    control = Archive(mtime)
    control.directory("./")
    control.file("./control", control_text.encode(), 0o644)
    control.file("./conffiles", b"/etc/config/zandrel\n", 0o644)
    control.file("./postinst", read(inputs[4]), 0o755)
    control.file("./prerm", read(inputs[5]), 0o755)

    package = Archive(mtime)
    package.file("./debian-binary", b"2.0\n", 0o644)
    package.file("./control.tar.gz", control.gzipped(), 0o644)
    package.file("./data.tar.gz", data.gzipped(), 0o644)
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output, "wb") as out:
        out.write(package.gzipped())


if __name__ == "__main__":
    main()
