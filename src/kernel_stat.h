// SPDX-License-Identifier: ISC
// Where the kernel's record of its oldest file status call keeps each field
// on every architecture the responder is built for: fstat64 on a 32-bit
// system, fstat on a 64-bit one, as arch/*/include/uapi/asm/stat.h and
// include/uapi/asm-generic/stat.h lay it out. Written out, so it builds
// without the kernel's headers; tests/plain/syscall_numbers.cc checks each
// against them with each cross compiler.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Offsets, and widths (4 or 8 bytes, in the host's order) where they
// differ between architectures.
struct KernelStatLayout {
  long call;
  size_t size;
  uint8_t dev, devWidth, ino, inoWidth, mode, nlink, nlinkWidth, uid, gid,
      fileSize;
};

// clang-format off
#if defined(__x86_64__)
constexpr KernelStatLayout kKernelStat = {5, 144, 0, 8, 8, 8, 24, 16, 8, 28, 32, 48};
#elif defined(__mips__) && _MIPS_SIM == _ABIO32
constexpr KernelStatLayout kKernelStat = {4215, 104, 0, 4, 16, 8, 24, 28, 4, 32, 36, 56};
#elif defined(__arm__) && defined(__ARM_EABI__)
constexpr KernelStatLayout kKernelStat = {197, 104, 0, 8, 96, 8, 16, 20, 4, 24, 28, 48};
#elif defined(__aarch64__) || (defined(__riscv) && __riscv_xlen == 64)
// The kernel's generic record.
constexpr KernelStatLayout kKernelStat = {80, 128, 0, 8, 8, 8, 16, 20, 4, 24, 28, 48};
#else
#error "no kernel stat layout for this architecture"
#endif
// clang-format on
