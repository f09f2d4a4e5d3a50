// SPDX-License-Identifier: ISC
// The probe's figures as text, in integer arithmetic only: an FPU-less
// router's kernel kills a process at its first floating-point instruction.
#pragma once

#include <stdint.h>

// "-" and 19 digits, a full stop and 3 digits, and the terminating zero.
constexpr int kMillisecondsTextSize = 24;

// A duration of nanoseconds (not negative) in milliseconds with three
// decimals, rounded to the nearest microsecond and half a microsecond up, as
// printf's "%.3f" writes it: 1000372499 ns is "1000.372". Terminated; returns
// the end.
char* writeMilliseconds(char* out, int64_t nanoseconds);
