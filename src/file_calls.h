// SPDX-License-Identifier: ISC
// File status calls that work on every kernel the responder supports,
// whichever system call the C library makes for them: a C library built for
// a newer kernel may make fstat with statx alone (Linux 4.11), and on an
// older kernel that fails with ENOSYS. Then the responder makes the oldest
// call itself: fstat64 on a 32-bit system, fstat on a 64-bit one.
#pragma once

#include <sys/stat.h>

#include "kernel_stat.h"

// fstat(2), with the call of the kernel's own when the C library's is
// missing: 0, or -1 with errno. Fills the type and mode, the links, the
// owner and group, the size, the device and the inode.
int statDescriptor(int fd, struct stat& status);

// The status of what is at path, the final link itself when follow is
// false, through a descriptor of the name alone (O_PATH).
int statName(const char* path, bool follow, struct stat& status);

// The fields of a record the kernel wrote in that layout; pure, for tests.
void readKernelStat(const KernelStatLayout& layout, const unsigned char* raw,
                    struct stat& status);
