// SPDX-License-Identifier: ISC
// UTC calendar conversion done by hand: it is a few divisions, needs no time
// zone data, and reads the same on every C library the device may have.
#include "time_text.h"

#include "clock.h"
#include "decimal_text.h"

namespace {

struct CivilDate {
  int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};

// Days since 1970-01-01 to a proleptic Gregorian date, counted in 400-year
// eras that begin on 1 March so the leap day falls at the end of a year.
CivilDate civilFromDays(int64_t days) {
  // 146097 days = 27 * 5411, two divisions with 16-bit divisors.
  uint32_t low = 0, high = 0;
  const int64_t era =
      floorDivide(floorDivide(days + 719468, 27, low), 5411, high);
  const unsigned dayOfEra = high * 27 + low;
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
  CivilDate date;
  date.day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  date.month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  date.year =
      static_cast<int64_t>(yearOfEra) + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

// Month, day, hour, minute and second: two digits each, without the loop of
// a number of any width.
char* writeTwoDigits(char* at, unsigned value) {
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
  return at + 2;
}

}  // namespace

char* formatTimeText(char* out, int64_t seconds, uint32_t micros) {
  // 86400 s = 128 * 675, two divisions with 16-bit divisors.
  uint32_t low = 0, high = 0;
  const int64_t days = floorDivide(floorDivide(seconds, 128, low), 675, high);
  const uint32_t secondOfDay = high * 128 + low;
  const CivilDate date = civilFromDays(days);
  char* at = writeSigned(out, date.year);
  *at++ = '-';
  at = writeTwoDigits(at, date.month);
  *at++ = '-';
  at = writeTwoDigits(at, date.day);
  *at++ = 'T';
  at = writeTwoDigits(at, secondOfDay / 3600);
  *at++ = ':';
  at = writeTwoDigits(at, secondOfDay / 60 % 60);
  *at++ = ':';
  at = writeTwoDigits(at, secondOfDay % 60);
  *at++ = '.';
  // Six digits always: "5.42" would read as 0.42 s to anyone but this code.
  at = writeUnsigned(at, micros, 6);
  *at = '\0';
  return out;
}

char* formatWallTime(char* out, const timespec& moment) {
  return formatTimeText(out, moment.tv_sec,
                        static_cast<uint32_t>(moment.tv_nsec) / 1000u);
}

char* getCurTimeStamp(char* out) {
  return formatWallTime(out, readWallClock());
}
