// Decimal digits for the report and the time text.
#include "decimal_text.h"

char* writeUnsigned(char* out, std::uint64_t value, int minWidth) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (; minWidth > count; --minWidth) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* writeSigned(char* out, std::int64_t value) {
  // Negate in unsigned arithmetic so the most negative value stays defined.
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;
  }
  return writeUnsigned(out, magnitude, 1);
}
