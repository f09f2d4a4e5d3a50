// SPDX-License-Identifier: ISC
// Decimal digits for the report and the time text.
#include "decimal_text.h"

namespace {

// Long division in 16-bit digits: every partial dividend fits 32 bits
// because the remainder carried into it is below the 16-bit divisor.
uint64_t divideUnsigned(uint64_t value, uint32_t divisor, uint32_t& remainder) {
  uint64_t quotient = 0;
  uint32_t carried = 0;
  for (int shift = 48; shift >= 0; shift -= 16) {
    const uint32_t part =
        carried << 16 | static_cast<uint32_t>(value >> shift & 0xffffu);
    quotient = quotient << 16 | part / divisor;
    carried = part % divisor;
  }
  remainder = carried;
  return quotient;
}

}  // namespace

int64_t floorDivide(int64_t value, uint32_t divisor, uint32_t& remainder) {
  // Every time of this century is here: one 32-bit division.
  if (value >= 0 && value <= static_cast<int64_t>(UINT32_MAX)) {
    const auto small = static_cast<uint32_t>(value);
    remainder = small % divisor;
    return small / divisor;
  }
  if (value >= 0)
    return static_cast<int64_t>(
        divideUnsigned(static_cast<uint64_t>(value), divisor, remainder));
  // For value = -m: -m = -(q + 1) * divisor + (divisor - 1 - r) where
  // m - 1 = q * divisor + r. Negating in unsigned keeps INT64_MIN defined.
  const uint64_t magnitude = 0 - static_cast<uint64_t>(value);
  uint32_t below = 0;
  const uint64_t quotient = divideUnsigned(magnitude - 1, divisor, below);
  remainder = divisor - 1 - below;
  return -static_cast<int64_t>(quotient) - 1;
}

char* writeUnsigned(char* out, uint32_t value, int minWidth) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (; minWidth > count; --minWidth) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* writeSigned(char* out, int64_t value) {
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;
  }
  if (magnitude <= UINT32_MAX)
    return writeUnsigned(out, static_cast<uint32_t>(magnitude), 1);
  // Only for years far beyond any clock: four digits at a time.
  uint32_t lowDigits = 0;
  const uint64_t high = divideUnsigned(magnitude, 10000, lowDigits);
  out = writeSigned(out, static_cast<int64_t>(high));
  return writeUnsigned(out, lowDigits, 4);
}

DecimalReading readDecimalText(const char* text, const char* end,
                               const DecimalForm& form) {
  DecimalReading reading;
  const char* at = text;
  if (form.skipsBlanks)
    while (at != end && isAsciiBlank(*at)) ++at;
  if (form.takesSign && at != end && (*at == '+' || *at == '-'))
    reading.negative = *at++ == '-';
  const char* digits = at;
  for (; at != end && *at >= '0' && *at <= '9'; ++at) {
    // One 32-by-32-bit product: no 64-bit helper on a 32-bit target.
    const uint64_t next = static_cast<uint64_t>(reading.magnitude) * 10u +
                          static_cast<uint32_t>(*at - '0');
    if (next > form.limit) reading.tooLarge = true;
    reading.magnitude =
        reading.tooLarge ? form.limit : static_cast<uint32_t>(next);
  }
  reading.hasDigits = at != digits;
  reading.end = at;
  return reading;
}
