# SPDX-License-Identifier: ISC
"""build-ipk.py's architecture check against ELF headers made to order: a
label passes only binaries whose class, byte order, machine and ISA level
its CPUs run, and the refusal names what does not fit. Every label row it
reads (targets/openwrt-architectures.tsv) is held to a table written here
by hand from OpenWrt's target definitions, and so is which family's build
it packages.
    ipk_arch.py BUILD-IPK"""

import importlib.util
import os
import struct
import sys
import tempfile

spec = importlib.util.spec_from_file_location("build_ipk", sys.argv[1])
build_ipk = importlib.util.module_from_spec(spec)
spec.loader.exec_module(build_ipk)

EM_MIPS, EM_ARM, EM_X86_64, EM_AARCH64, EM_RISCV = 8, 40, 62, 183, 243
R2, R1, R6 = 0x70001007, 0x50001007, 0x90001007


def header(wide, big, machine, flags):
    """The first bytes of an ELF file: what the check reads."""
    order = ">" if big else "<"
    ident = b"\x7fELF" + bytes([2 if wide else 1, 2 if big else 1, 1])
    ident += bytes(16 - len(ident))
    if wide:
        rest = struct.pack(order + "HHIQQQIHHHHHH", 2, machine, 1, 0, 64, 0,
                           flags, 64, 56, 0, 64, 0, 0)
    else:
        rest = struct.pack(order + "HHIIIIIHHHHHH", 2, machine, 1, 0, 52, 0,
                           flags, 52, 32, 0, 40, 0, 0)
    return ident + rest


# label, 64-bit, big-endian, machine, flags -> a part of the refusal, or None
CASES = [
    ("mips_24kc", False, True, EM_MIPS, R2, None),
    ("mips_24kc", False, True, EM_MIPS, R1, None),
    ("mipsel_24kc", False, False, EM_MIPS, R2, None),
    ("mipsel_24kc", False, True, EM_MIPS, R2,
     "is big-endian, and mipsel_24kc is little-endian"),
    ("mips_24kc", False, False, EM_MIPS, R2,
     "is little-endian, and mips_24kc is big-endian"),
    ("mips_24kc", True, True, EM_MIPS, R2, "is 64-bit, and mips_24kc is 32-bit"),
    ("mips_24kc", False, True, EM_ARM, 0, "is for ELF machine 40"),
    ("mips_24kc", False, True, EM_MIPS, R6, "has ISA flags 0x90000000"),
    ("mips_mips32", False, True, EM_MIPS, R2, "and mips_mips32 is MIPS32r1"),
    ("arm_fa526", False, False, EM_ARM, 0x05000000, "and arm_fa526 is ARMv4"),
    ("x86_64", True, False, EM_X86_64, 0, None),
    ("i386_pentium4", True, False, EM_X86_64, 0, "is 64-bit"),
    ("powerpc_nonesuch", False, True, 20, 0, "no architecture"),
]

# Each label: byte order, bits, and the family whose static build it gets
# (None: refused). MIPS32r1 cores do not run the MIPS32r2 build, ARMv4 not
# the ARMv5TE one, and no family builds MIPS64's n64, big-endian ARM,
# i386, PowerPC or LoongArch.
BY_HAND = {
    "mips_24kc": ("big", 32, "mips"),
    "mips_4kec": ("big", 32, "mips"),
    "mips_mips32": ("big", 32, None),
    "mipsel_24kc": ("little", 32, "mipsel"),
    "mipsel_24kc_24kf": ("little", 32, "mipsel"),
    "mipsel_74kc": ("little", 32, "mipsel"),
    "mipsel_mips32": ("little", 32, None),
    "mips64_mips64r2": ("big", 64, None),
    "mips64el_mips64r2": ("little", 64, None),
    "mips64_octeonplus": ("big", 64, None),
    "arm_fa526": ("little", 32, None),
    "arm_xscale": ("little", 32, "arm"),
    "armeb_xscale": ("big", 32, None),
    "arm_arm926ej-s": ("little", 32, "arm"),
    "arm_arm1176jzf-s_vfp": ("little", 32, "arm"),
    "arm_cortex-a5_vfpv4": ("little", 32, "arm"),
    "arm_cortex-a7": ("little", 32, "arm"),
    "arm_cortex-a7_vfpv4": ("little", 32, "arm"),
    "arm_cortex-a7_neon-vfpv4": ("little", 32, "arm"),
    "arm_cortex-a8_vfpv3": ("little", 32, "arm"),
    "arm_cortex-a9": ("little", 32, "arm"),
    "arm_cortex-a9_neon": ("little", 32, "arm"),
    "arm_cortex-a9_vfpv3-d16": ("little", 32, "arm"),
    "arm_cortex-a15_neon-vfpv4": ("little", 32, "arm"),
    "aarch64_generic": ("little", 64, "aarch64"),
    "aarch64_cortex-a53": ("little", 64, "aarch64"),
    "aarch64_cortex-a72": ("little", 64, "aarch64"),
    "aarch64_cortex-a76": ("little", 64, "aarch64"),
    "x86_64": ("little", 64, "x86_64"),
    "i386_pentium-mmx": ("little", 32, None),
    "i386_pentium4": ("little", 32, None),
    "riscv64_generic": ("little", 64, "riscv64"),
    "powerpc_8548": ("big", 32, None),
    "powerpc_464fp": ("big", 32, None),
    "powerpc64_e5500": ("big", 64, None),
    "loongarch64_generic": ("little", 64, None),
}
# A binary of each family as its build makes it: 64-bit, big-endian,
# machine, flags.
BUILDS = {
    "mips": (False, True, EM_MIPS, R2),
    "mipsel": (False, False, EM_MIPS, R2),
    "arm": (False, False, EM_ARM, 0x05000000),
    "aarch64": (True, False, EM_AARCH64, 0),
    "x86_64": (True, False, EM_X86_64, 0),
    "riscv64": (True, False, EM_RISCV, 0x5),
}

failed = 0
checks = 0
rows = build_ipk.LABELS
for label in sorted(set(rows) | set(BY_HAND)):
    checks += 1
    if label not in rows or label not in BY_HAND:
        failed += 1
        print(f"FAIL {label}: in the "
              f"{'table' if label in rows else 'hand-written list'} only")
        continue
    order, bits, family = BY_HAND[label]
    row = rows[label]
    got = ("big" if row["order"] == build_ipk.ELFDATA2MSB else "little",
           64 if row["class"] == build_ipk.ELFCLASS64 else 32)
    if got != (order, bits):
        failed += 1
        print(f"FAIL {label}: the table says {got[0]}-endian {got[1]}-bit, "
              f"it is {order}-endian {bits}-bit")
    # A family not in targets/families.ini packages nothing.
    packaged = [name for name in build_ipk.FAMILIES
                if build_ipk.fits(name, label)]
    if family not in build_ipk.FAMILIES:
        family = None
    if packaged != ([family] if family else []):
        failed += 1
        print(f"FAIL {label}: packaged from {packaged}, expected {family}")
checks += 1
if not set(build_ipk.FAMILIES) <= set(BUILDS):
    failed += 1
    print(f"FAIL no binary made here for the families "
          f"{sorted(set(build_ipk.FAMILIES) - set(BUILDS))}")

with tempfile.TemporaryDirectory() as scratch:
    path = os.path.join(scratch, "binary")
    for label, wide, big, machine, flags, expected in CASES:
        with open(path, "wb") as out:
            out.write(header(wide, big, machine, flags))
        got = build_ipk.contradiction(path, label)
        if (got is None) != (expected is None) or \
                (expected is not None and expected not in got):
            failed += 1
            print(f"FAIL {label}, 64-bit {wide}, big-endian {big}, machine "
                  f"{machine}, flags {flags:#x}: {got!r}, expected {expected!r}")
    # Each family's binary against every label: accepted exactly where the
    # hand-written list packages that family.
    for family, (wide, big, machine, flags) in BUILDS.items():
        with open(path, "wb") as out:
            out.write(header(wide, big, machine, flags))
        for label, (_, _, packaged) in BY_HAND.items():
            if label not in rows:
                continue
            checks += 1
            got = build_ipk.contradiction(path, label)
            fitting = packaged == family and family in build_ipk.FAMILIES
            if (got is None) != fitting:
                failed += 1
                print(f"FAIL the {family} binary as {label}: {got!r}")
    with open(path, "wb") as out:
        out.write(b"#!/bin/sh\n")
    if build_ipk.contradiction(path, "mips_24kc") != "is not an ELF file":
        failed += 1
        print("FAIL a script passes as an ELF file")
print(f"{len(CASES) + 1 + checks - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
