// SPDX-License-Identifier: ISC
// The allowlists' numbers against the kernel's headers of the architecture
// this is compiled for: each cross compiler compiles it without linking
// (tests/syscall_numbers.sh), and a wrong or missing number fails there.
// The receive stamp options too, against the same architecture's socket
// header.
#include <asm/socket.h>
#include <asm/stat.h>
#include <asm/unistd.h>
#include <stddef.h>

#include "../unit/syscall_refused.h"
#include "kernel_stat.h"
#include "stamp_options.h"
#include "syscall_table.h"

// The oldest file status call's record, field by field.
#ifdef __NR_fstat64
using KernelStat = struct stat64;
static_assert(kKernelStat.call == __NR_fstat64, "__NR_fstat64");
#else
using KernelStat = struct stat;
static_assert(kKernelStat.call == __NR_fstat, "__NR_fstat");
#endif
#define ZANDREL_FIELD(field, offset, width)                                 \
  static_assert(offsetof(KernelStat, field) == kKernelStat.offset, #field); \
  static_assert(sizeof(KernelStat::field) == (width), #field " width");
ZANDREL_FIELD(st_dev, dev, kKernelStat.devWidth)
ZANDREL_FIELD(st_ino, ino, kKernelStat.inoWidth)
ZANDREL_FIELD(st_mode, mode, 4)
ZANDREL_FIELD(st_nlink, nlink, kKernelStat.nlinkWidth)
ZANDREL_FIELD(st_uid, uid, 4)
ZANDREL_FIELD(st_gid, gid, 4)
ZANDREL_FIELD(st_size, fileSize, 8)
static_assert(sizeof(KernelStat) == kKernelStat.size, "record size");

static_assert(kStampMicrosOld == SO_TIMESTAMP_OLD, "SO_TIMESTAMP_OLD");
static_assert(kStampNanosOld == SO_TIMESTAMPNS_OLD, "SO_TIMESTAMPNS_OLD");
static_assert(kStampMicros64 == SO_TIMESTAMP_NEW, "SO_TIMESTAMP_NEW");
static_assert(kStampNanos64 == SO_TIMESTAMPNS_NEW, "SO_TIMESTAMPNS_NEW");

#define ZANDREL_CHECK(name, number) \
  static_assert(number == __NR_##name, "__NR_" #name);

#if defined(__x86_64__)
ZANDREL_CALLS_X86_64(ZANDREL_CHECK)
ZANDREL_ABORT_X86_64(ZANDREL_CHECK)
ZANDREL_REFUSED_X86_64(ZANDREL_CHECK)
#elif defined(__mips__) && _MIPS_SIM == _ABIO32
ZANDREL_CALLS_MIPS_O32(ZANDREL_CHECK)
ZANDREL_ABORT_MIPS_O32(ZANDREL_CHECK)
ZANDREL_REFUSED_MIPS_O32(ZANDREL_CHECK)
#elif defined(__arm__) && defined(__ARM_EABI__)
ZANDREL_CALLS_ARM_EABI(ZANDREL_CHECK)
ZANDREL_ABORT_ARM_EABI(ZANDREL_CHECK)
ZANDREL_REFUSED_ARM_EABI(ZANDREL_CHECK)
#elif defined(__aarch64__)
ZANDREL_CALLS_AARCH64(ZANDREL_CHECK)
ZANDREL_ABORT_AARCH64(ZANDREL_CHECK)
ZANDREL_REFUSED_AARCH64(ZANDREL_CHECK)
#else
#error "no allowlist for this architecture"
#endif
