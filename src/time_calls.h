// SPDX-License-Identifier: ISC
// The kernel's own clock and sleep calls, called directly in the kernel's
// layouts rather than the C library's timespec: the fallbacks for a C
// library built for other kernels.
//
// A 32-bit system since Linux 5.1 has a 64-bit time call beside each 32-bit
// one; a y2038-hardened kernel lacks the 32-bit ones, a kernel before 5.1
// the 64-bit ones. Where long is 64 bits there is one call of each kind,
// and its timespec is two longs: the 32-bit form below.
#pragma once

#include <sys/syscall.h>

#include <time.h>

// Whether this system has the 64-bit time calls beside the 32-bit ones.
#ifdef SYS_clock_gettime64
constexpr bool kTimeCallsInTwoWidths = true;
#else
constexpr bool kTimeCallsInTwoWidths = false;
#endif

// Reads clock with the 64-bit call (false where there is none, or it fails)
// or with the call of two longs.
bool readClockTime64(clockid_t clock, timespec& now);
bool readClockTime32(clockid_t clock, timespec& now);

// Sleeps on clock until time (flags TIMER_ABSTIME) or for it (0) with the
// 64-bit call or with the call of two longs; 0 once it has passed, else the
// call's error (ENOSYS for the 64-bit call where there is none).
int sleepTime64(clockid_t clock, int flags, const timespec& time);
int sleepTime32(clockid_t clock, int flags, const timespec& time);
