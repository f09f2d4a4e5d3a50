// SPDX-License-Identifier: ISC
// The receive stamp options and their control messages, as the kernel
// numbers them: the same on every architecture this builds for, and checked
// against each one's headers. The C library's SO_TIMESTAMP and
// SO_TIMESTAMPNS mean the old or the 64-bit form depending on its time_t,
// so the responder names the forms itself.
#pragma once

constexpr int kStampMicrosOld = 29;  // SO_TIMESTAMP_OLD, two longs
constexpr int kStampNanosOld = 35;   // SO_TIMESTAMPNS_OLD, two longs
constexpr int kStampMicros64 = 63;   // SO_TIMESTAMP_NEW, two 64-bit values
constexpr int kStampNanos64 = 64;    // SO_TIMESTAMPNS_NEW, two 64-bit values
