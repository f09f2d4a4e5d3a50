// SPDX-License-Identifier: ISC
// Milliseconds with three decimals from whole nanoseconds.
#include "probe_text.h"

#include "../decimal_text.h"

char* writeMilliseconds(char* out, int64_t nanoseconds) {
  uint32_t belowMicro = 0, fraction = 0;
  int64_t micros = floorDivide(nanoseconds, 1000, belowMicro);
  // Rounded before the split so a carry reaches the whole milliseconds: 999999500 ns becomes
  // 1000000 microseconds, hence "1000.000".
  if (belowMicro >= 500) ++micros;
  const int64_t millis = floorDivide(micros, 1000, fraction);
  char* at = writeSigned(out, millis);
  *at++ = '.';
  at = writeUnsigned(at, fraction, 3);
  *at = '\0';
  // Points at the terminating zero, where further text can continue.
  return at;
}
