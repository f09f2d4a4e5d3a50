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
ELFCLASS32, ELFCLASS64 = 1, 2
ELFDATA2LSB, ELFDATA2MSB = 1, 2
EM_MIPS, EM_ARM, EM_AARCH64 = 8, 40, 183
EF_MIPS_ARCH = 0xf0000000
EF_MIPS_ARCH_32, EF_MIPS_ARCH_32R2 = 0x50000000, 0x70000000
EF_ARM_EABIMASK, EF_ARM_EABI_VER5 = 0xff000000, 0x05000000
# The 32-bit ARM build is ARMv5TE code for the EABI: every ARMv7-A label.
ARM_EABI5 = (ELFCLASS32, ELFDATA2LSB, EM_ARM, EF_ARM_EABIMASK,
             (EF_ARM_EABI_VER5,))
AARCH64 = (ELFCLASS64, ELFDATA2LSB, EM_AARCH64, 0, (0,))

# What each OpenWrt architecture label promises of a binary: its ELF class,
# byte order, machine, and the ISA levels (e_flags under the mask) its CPUs
# run. One row per label.
ARCHITECTURES = {
    "mips_24kc": (ELFCLASS32, ELFDATA2MSB, EM_MIPS, EF_MIPS_ARCH,
                  (EF_MIPS_ARCH_32, EF_MIPS_ARCH_32R2)),
    "mips_74kc": (ELFCLASS32, ELFDATA2MSB, EM_MIPS, EF_MIPS_ARCH,
                  (EF_MIPS_ARCH_32, EF_MIPS_ARCH_32R2)),
    "mipsel_24kc": (ELFCLASS32, ELFDATA2LSB, EM_MIPS, EF_MIPS_ARCH,
                    (EF_MIPS_ARCH_32, EF_MIPS_ARCH_32R2)),
    "mipsel_74kc": (ELFCLASS32, ELFDATA2LSB, EM_MIPS, EF_MIPS_ARCH,
                    (EF_MIPS_ARCH_32, EF_MIPS_ARCH_32R2)),
    "arm_cortex-a7": ARM_EABI5,
    "arm_cortex-a7_neon-vfpv4": ARM_EABI5,
    "arm_cortex-a5_vfpv4": ARM_EABI5,
    "arm_cortex-a8_vfpv3": ARM_EABI5,
    "arm_cortex-a9": ARM_EABI5,
    "arm_cortex-a9_vfpv3-d16": ARM_EABI5,
    "arm_cortex-a9_neon": ARM_EABI5,
    "arm_cortex-a15_neon-vfpv4": ARM_EABI5,
    "aarch64_generic": AARCH64,
    "aarch64_cortex-a53": AARCH64,
}
CLASS_NAMES = {ELFCLASS32: "32-bit", ELFCLASS64: "64-bit"}
ORDER_NAMES = {ELFDATA2LSB: "little-endian", ELFDATA2MSB: "big-endian"}


def contradiction(path, label):
    """How the ELF header of the file contradicts the label, or None."""
    if label not in ARCHITECTURES:
        return (f"no architecture {label!r} is known here (known: "
                f"{', '.join(sorted(ARCHITECTURES))})")
    wanted_class, wanted_order, wanted_machine, mask, levels = \
        ARCHITECTURES[label]
    with open(path, "rb") as elf:
        header = elf.read(52)
    if len(header) < 52 or header[:4] != b"\x7fELF":
        return "is not an ELF file"
    if header[4] != wanted_class:
        return (f"is {CLASS_NAMES.get(header[4], 'of no known class')}, "
                f"and {label} is {CLASS_NAMES[wanted_class]}")
    if header[5] != wanted_order:
        return (f"is {ORDER_NAMES.get(header[5], 'of no known byte order')}"
                f", and {label} is {ORDER_NAMES[wanted_order]}")
    order = ">" if header[5] == ELFDATA2MSB else "<"
    machine, = struct.unpack_from(order + "H", header, 18)
    if machine != wanted_machine:
        return f"is for ELF machine {machine}, and {label} for {wanted_machine}"
    flags, = struct.unpack_from(order + "I", header,
                                48 if header[4] == ELFCLASS64 else 36)
    if flags & mask not in levels:
        return f"has ISA flags {flags & mask:#x}, which {label} does not run"
    return None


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

    def tar_bytes(self):
        if not self.tar.closed:
            self.tar.close()
        return self.buffer.getvalue()

    def gzipped(self):
        packed = io.BytesIO()
        with gzip.GzipFile(fileobj=packed, mode="wb", mtime=self.mtime,
                           filename="") as stream:
            stream.write(self.tar_bytes())
        return packed.getvalue()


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
        why = contradiction(binary, args.arch)
        if why:
            sys.exit(f"{binary} {why}: it cannot be packaged as {args.arch}")

    inputs = [args.responder, args.probe]
    inputs += [os.path.join(args.packaging, name) for name in
               ("zandrel.init", "zandrel.config", "openwrt/postinst",
                "openwrt/prerm", "zandrel.hotplug")]
    # One commit gives one package: dated as the checkout's packages are.
    source = os.path.dirname(os.path.abspath(args.packaging))
    mtime = int(subprocess.run(
        ["sh", os.path.join(source, "scripts", "source-date-epoch.sh"),
         source], check=True, capture_output=True, text=True).stdout)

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
        ("./etc/hotplug.d/net/50-zandrel", read(inputs[6]), 0o644),
    ]
    data = Archive(mtime)
    data.directory("./")
    for directory in ("./usr/", "./usr/sbin/", "./usr/bin/", "./etc/",
                      "./etc/init.d/", "./etc/config/", "./etc/hotplug.d/",
                      "./etc/hotplug.d/net/"):
        data.directory(directory)
    for name, content, mode in files:
        data.file(name, content, mode)

    # As OpenWrt's builder writes them: the size of the uncompressed data
    # tar, which opkg reads as bytes, no empty field, and the build's date.
    data_tar = data.tar_bytes()
    fields = [("Package", "zandrel"), ("Version", args.version),
              ("Depends", ""), ("License", args.license), ("Section", "net"),
              ("Architecture", args.arch), ("Maintainer", args.maintainer),
              ("SourceDateEpoch", str(mtime)),
              ("Installed-Size", str(len(data_tar))),
              ("Description", args.description)]
    control_text = "".join(f"{name}: {value}\n" for name, value in fields
                           if value)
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
