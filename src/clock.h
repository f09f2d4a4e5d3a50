// SPDX-License-Identifier: ISC
// The wall and monotonic clocks, read whatever the C library can do.
#pragma once

#include <time.h>

// Reads clock into now: through the C library, then the kernel's 64-bit
// time call, then its 32-bit one, so that a C library built for other
// kernels still gets the time. False when none of them can.
bool readClock(clockid_t clock, timespec& now);

// The one wall clock every time of the responder comes from. A failed read
// gives the epoch, so what is made of it is still defined; the first one
// says so in a line of its own.
timespec readWallClock();
