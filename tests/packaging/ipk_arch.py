# SPDX-License-Identifier: ISC
"""build-ipk.py's architecture check against ELF headers made to order: a
label passes only binaries whose class, byte order, machine and ISA level
its CPUs run, and the refusal names what does not fit.
    ipk_arch.py BUILD-IPK"""

import importlib.util
import os
import struct
import sys
import tempfile

spec = importlib.util.spec_from_file_location("build_ipk", sys.argv[1])
build_ipk = importlib.util.module_from_spec(spec)
spec.loader.exec_module(build_ipk)

EM_MIPS, EM_ARM, EM_X86_64 = 8, 40, 62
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
    ("x86_64", True, False, EM_X86_64, 0, "no architecture 'x86_64'"),
]

failed = 0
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
    with open(path, "wb") as out:
        out.write(b"#!/bin/sh\n")
    if build_ipk.contradiction(path, "mips_24kc") != "is not an ELF file":
        failed += 1
        print("FAIL a script passes as an ELF file")
print(f"{len(CASES) + 1 - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
