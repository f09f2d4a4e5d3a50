// SPDX-License-Identifier: ISC
// One family's allowlist against the kernel's headers of its architecture:
// its cross compiler compiles this without linking (tests/syscall_numbers.sh)
// with the family's numbering (ZANDREL_NUMBERING: X86_64, MIPS_O32, ...) and
// audit value (ZANDREL_AUDIT, ZANDREL_AUDIT_NAME) from targets/families.ini;
// a wrong or missing number, or a wrong audit value, fails there. With
// ZANDREL_PRINT_NAMES, the preprocessor prints the list's names instead.
// The receive stamp options and the oldest file status call's record are
// checked against the same architecture's headers.
#include "../unit/syscall_refused.h"
#include "syscall_table.h"

#define ZANDREL_PASTE(prefix, numbering) prefix##numbering
#define ZANDREL_LIST(prefix, numbering) ZANDREL_PASTE(prefix, numbering)

#ifdef ZANDREL_PRINT_NAMES
#define ZANDREL_NAME(name, number) zandrel_call name
ZANDREL_LIST(ZANDREL_CALLS_, ZANDREL_NUMBERING)(ZANDREL_NAME)
#else
#include <asm/socket.h>
#include <asm/stat.h>
#include <asm/unistd.h>
#include <linux/audit.h>
#include <stddef.h>

#include "kernel_stat.h"
#include "stamp_options.h"

#define ZANDREL_CHECK(name, number) \
  static_assert(number == __NR_##name, "__NR_" #name);

ZANDREL_LIST(ZANDREL_CALLS_, ZANDREL_NUMBERING)
(ZANDREL_CHECK) ZANDREL_LIST(ZANDREL_ABORT_, ZANDREL_NUMBERING)(ZANDREL_CHECK)
    ZANDREL_LIST(ZANDREL_REFUSED_, ZANDREL_NUMBERING)(
        ZANDREL_CHECK) static_assert(ZANDREL_AUDIT == ZANDREL_AUDIT_NAME,
                                     "the family's audit value");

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
#endif
