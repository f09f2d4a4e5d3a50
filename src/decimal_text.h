// SPDX-License-Identifier: ISC
// Decimal digits and small divisions for the report and the time text, built
// without the C library's formatter and without 64-bit division, which a
// 32-bit target does in library helpers three times the size of this code.
#pragma once

#include <stdint.h>

// floor(value / divisor) with the remainder in [0, divisor), for divisors
// below 2^16, using 32-bit divisions only.
int64_t floorDivide(int64_t value, uint32_t divisor, uint32_t& remainder);

// Writes value with at least minWidth digits (zero-padded); returns the end.
char* writeUnsigned(char* out, uint32_t value, int minWidth);

// Writes value as a signed decimal, "-" first when negative; returns the end.
char* writeSigned(char* out, int64_t value);

// The C locale's white space: space, tab, newline, vertical tab, form feed
// and carriage return, named here so no locale can widen them.
inline bool isAsciiBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// What a decimal reading takes before its digits, and where it stops
// growing.
struct DecimalForm {
  bool skipsBlanks;  // white space before the number (and before its sign)
  bool takesSign;    // one '+' or '-' before the digits
  // The largest magnitude taken; a larger one reads as limit, marked too
  // large, however many digits follow, so no reading can overflow.
  uint32_t limit;
};

struct DecimalReading {
  const char* end = nullptr;  // just past the last digit read
  bool hasDigits = false;     // at least one digit
  bool negative = false;      // a '-' before them
  bool tooLarge = false;      // the digits exceed the limit
  uint32_t magnitude = 0;     // at most the limit
};

// Reads a decimal number at text in form, up to end or a NUL byte, whichever
// comes first (end nullptr: the NUL alone). Where the number stops and what
// may follow it is for the caller to judge.
DecimalReading readDecimalText(const char* text, const char* end,
                               const DecimalForm& form);
