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
import configparser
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
CLASS_NAMES = {ELFCLASS32: "32-bit", ELFCLASS64: "64-bit"}
ORDER_NAMES = {ELFDATA2LSB: "little-endian", ELFDATA2MSB: "big-endian"}
TARGETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                       "targets")


def read_labels(path=os.path.join(TARGETS, "openwrt-architectures.tsv")):
    """OpenWrt's labels: each one's ISA, ELF byte order, class and machine."""
    labels = {}
    with open(path, encoding="utf-8") as table:
        for line in table:
            if line.startswith("#") or not line.strip():
                continue
            label, isa, order, bits, machine, _ = line.rstrip("\n").split("\t")
            labels[label] = {
                "isa": isa,
                "order": ELFDATA2MSB if order == "big" else ELFDATA2LSB,
                "class": ELFCLASS64 if bits == "64" else ELFCLASS32,
                "machine": int(machine)}
    return labels


def read_families(path=os.path.join(TARGETS, "families.ini")):
    """The CPU families: each one's ELF facts, ISA flags and the ISAs of the
    labels its binaries run on."""
    table = configparser.ConfigParser(interpolation=None)
    table.read(path, encoding="utf-8")
    families = {}
    for name in table.sections():
        row = table[name]
        bits, order, machine = row["elf"].split()
        mask, levels = 0, (0,)
        if row.get("elf_flags"):
            mask_text, _, level_text = row["elf_flags"].partition(":")
            mask = int(mask_text, 16)
            levels = tuple(int(level, 16) for level in level_text.split(","))
        families[name] = {
            "class": ELFCLASS64 if bits == "64" else ELFCLASS32,
            "order": ELFDATA2MSB if order == "msb" else ELFDATA2LSB,
            "machine": int(machine), "mask": mask, "levels": levels,
            "isa": row["isa"].split()}
    return families


LABELS = read_labels()
FAMILIES = read_families()


def fits(family, label):
    """Whether the family's binaries run under the label, by the tables."""
    row, wanted = FAMILIES[family], LABELS[label]
    return (row["class"], row["order"], row["machine"]) == \
        (wanted["class"], wanted["order"], wanted["machine"]) and \
        wanted["isa"] in row["isa"]


def contradiction(path, label):
    """How the ELF header of the file contradicts the label, or None."""
    if label not in LABELS:
        return (f"no architecture {label!r} is known here (known: "
                f"{', '.join(sorted(LABELS))})")
    wanted = LABELS[label]
    with open(path, "rb") as elf:
        header = elf.read(64)
    if len(header) < 52 or header[:4] != b"\x7fELF":
        return "is not an ELF file"
    if header[4] != wanted["class"]:
        return (f"is {CLASS_NAMES.get(header[4], 'of no known class')}, "
                f"and {label} is {CLASS_NAMES[wanted['class']]}")
    if header[5] != wanted["order"]:
        return (f"is {ORDER_NAMES.get(header[5], 'of no known byte order')}"
                f", and {label} is {ORDER_NAMES[wanted['order']]}")
    order = ">" if header[5] == ELFDATA2MSB else "<"
    machine, = struct.unpack_from(order + "H", header, 18)
    if machine != wanted["machine"]:
        return (f"is for ELF machine {machine}, and {label} for "
                f"{wanted['machine']}")
    flags, = struct.unpack_from(order + "I", header,
                                48 if header[4] == ELFCLASS64 else 36)
    for name, row in FAMILIES.items():
        if (row["class"], row["order"], row["machine"]) != \
                (header[4], header[5], machine):
            continue
        if flags & row["mask"] not in row["levels"]:
            return (f"has ISA flags {flags & row['mask']:#x}, which {label} "
                    "does not run")
        if wanted["isa"] not in row["isa"]:
            return (f"is {name} code for {' '.join(row['isa'])}, and {label} "
                    f"is {wanted['isa']}")
        return None
    return f"is of no CPU family here, and {label} is {wanted['isa']}"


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


def unserved():
    """Every label that no family's binaries fit, with why, one a line."""
    lines = []
    for label, wanted in LABELS.items():
        if any(fits(family, label) for family in FAMILIES):
            continue
        near = [name for name, row in FAMILIES.items()
                if row["machine"] == wanted["machine"]]
        reasons = []
        for name in near:
            row = FAMILIES[name]
            if wanted["isa"] in row["isa"] and row["order"] != wanted["order"]:
                reasons.append(f"{name}'s is {ORDER_NAMES[row['order']]}")
            elif wanted["isa"] in row["isa"]:
                reasons.append(f"{name}'s is {CLASS_NAMES[row['class']]}")
            else:
                reasons.append(f"{name}'s runs on {' '.join(row['isa'])}")
        why = (f"no family builds {wanted['isa']}" if not near else
               f"{wanted['isa']}, {ORDER_NAMES[wanted['order']]}; "
               + "; ".join(reasons))
        lines.append(f"no package for {label}: {why}")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--labels", metavar="FAMILY",
                        help="print the labels the family fits, and stop")
    parser.add_argument("--unserved", action="store_true",
                        help="print the labels no family fits, and stop")
    parser.add_argument("--version")
    parser.add_argument("--arch", help="the one label to package as")
    parser.add_argument("--all", metavar="DIRECTORY",
                        help="package as every label the binaries fit, "
                        "into DIRECTORY, and name why each other label of "
                        "their ELF machine is refused")
    parser.add_argument("--maintainer")
    parser.add_argument("--license")
    parser.add_argument("--description")
    parser.add_argument("--responder")
    parser.add_argument("--probe")
    parser.add_argument("--strip", help="the target's strip program")
    parser.add_argument("--packaging",
                        help="the packaging/ directory of the sources")
    parser.add_argument("--output")
    args = parser.parse_args()
    if args.labels:
        if args.labels not in FAMILIES:
            sys.exit(f"no family {args.labels!r} in targets/families.ini")
        print("\n".join(label for label in LABELS
                        if fits(args.labels, label)))
        return
    if args.unserved:
        print("\n".join(unserved()))
        return
    missing = [name for name in ("version", "maintainer", "license",
                                 "description", "responder", "probe",
                                 "strip", "packaging")
               if getattr(args, name) is None]
    if missing or (args.all is None) == (args.arch is None or
                                         args.output is None):
        parser.error("give --arch and --output, or --all, with --"
                     + ", --".join(missing or ["version ..."]))

    for binary in (args.responder, args.probe):
        why = dynamic_needs(binary)
        if why:
            sys.exit(f"{binary} {why}: the package takes static binaries")
    if args.arch:
        for binary in (args.responder, args.probe):
            why = contradiction(binary, args.arch)
            if why:
                sys.exit(f"{binary} {why}: it cannot be packaged as "
                         f"{args.arch}")
        build_package(args, args.arch, args.output)
        return
    # Every label of the binaries' ELF machine: packaged, or refused with
    # the reason.
    with open(args.responder, "rb") as elf:
        header = elf.read(20)
    order = ">" if header[5] == ELFDATA2MSB else "<"
    machine, = struct.unpack_from(order + "H", header, 18)
    made = 0
    for label, wanted in LABELS.items():
        if wanted["machine"] != machine:
            continue
        why = contradiction(args.responder, label) or \
            contradiction(args.probe, label)
        if why:
            print(f"refused {label}: the binary {why}")
            continue
        output = os.path.join(args.all,
                              f"zandrel_{args.version}_{label}.ipk")
        build_package(args, label, output)
        print(f"packaged {label}: {output}")
        made += 1
    if not made:
        sys.exit("no label fits these binaries")



def build_package(args, arch, output):
    """Writes the package of the binaries for the label arch."""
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
              ("Architecture", arch), ("Maintainer", args.maintainer),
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
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output, "wb") as out:
        out.write(package.gzipped())


if __name__ == "__main__":
    main()
