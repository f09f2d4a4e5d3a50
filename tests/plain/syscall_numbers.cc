// SPDX-License-Identifier: ISC
// One family's allowlist against the kernel's headers of its architecture:
// its cross compiler compiles this without linking (tests/syscall_numbers.sh)
// with the family's numbering (ZANDREL_NUMBERING: X86_64, MIPS_O32, ...) and
// audit value (ZANDREL_AUDIT, ZANDREL_AUDIT_NAME) from targets/families.ini;
// a wrong or missing number, or a wrong audit value, fails there. With
// ZANDREL_PRINT_NAMES, the preprocessor prints the list's names instead.
#include "../unit/syscall_refused.h"
#include "syscall_table.h"

#define ZANDREL_PASTE(prefix, numbering) prefix##numbering
#define ZANDREL_LIST(prefix, numbering) ZANDREL_PASTE(prefix, numbering)

#ifdef ZANDREL_PRINT_NAMES
#define ZANDREL_NAME(name, number) zandrel_call name
ZANDREL_LIST(ZANDREL_CALLS_, ZANDREL_NUMBERING)(ZANDREL_NAME)
#else
#include <asm/unistd.h>
#include <linux/audit.h>

#define ZANDREL_CHECK(name, number) \
  static_assert(number == __NR_##name, "__NR_" #name);

ZANDREL_LIST(ZANDREL_CALLS_, ZANDREL_NUMBERING)
(ZANDREL_CHECK) ZANDREL_LIST(ZANDREL_ABORT_, ZANDREL_NUMBERING)(ZANDREL_CHECK)
    ZANDREL_LIST(ZANDREL_REFUSED_, ZANDREL_NUMBERING)(
        ZANDREL_CHECK) static_assert(ZANDREL_AUDIT == ZANDREL_AUDIT_NAME,
                                     "the family's audit value");
#endif
