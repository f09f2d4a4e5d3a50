// UTC calendar conversion done by hand: it is a few divisions, needs no time
// zone data, and reads the same on every C library the device may have.
#include "time_text.h"

#include <sys/time.h>

#include "decimal_text.h"

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Floor division, so moments before the epoch fall on the right day.
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  if (value % divisor < 0) --quotient;
  return quotient;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};

// Days since 1970-01-01 to a proleptic Gregorian date, counted in 400-year
// eras that begin on 1 March so the leap day falls at the end of a year.
CivilDate civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = floorDivide(days, 146097);
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
  CivilDate date;
  date.day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  date.month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  date.year = static_cast<std::int64_t>(yearOfEra) + era * 400 +
              (date.month <= 2 ? 1 : 0);
  return date;
}

}  // namespace

char* formatTimeText(char* out, std::int64_t seconds, std::uint32_t micros) {
  const std::int64_t days = floorDivide(seconds, kSecondsPerDay);
  // From the remainder, not seconds - days * 86400, which overflows at the
  // far end of the range.
  std::int64_t remainder = seconds % kSecondsPerDay;
  if (remainder < 0) remainder += kSecondsPerDay;
  const auto secondOfDay = static_cast<std::uint64_t>(remainder);
  const CivilDate date = civilFromDays(days);
  char* at = writeSigned(out, date.year);
  *at++ = '-';
  at = writeUnsigned(at, date.month, 2);
  *at++ = '-';
  at = writeUnsigned(at, date.day, 2);
  *at++ = 'T';
  at = writeUnsigned(at, secondOfDay / 3600, 2);
  *at++ = ':';
  at = writeUnsigned(at, secondOfDay / 60 % 60, 2);
  *at++ = ':';
  at = writeUnsigned(at, secondOfDay % 60, 2);
  *at++ = '.';
  // Six digits always: "5.42" would read as 0.42 s to anyone but this code.
  at = writeUnsigned(at, micros, 6);
  *at = '\0';
  return out;
}

char* getCurTimeStamp(char* out) {
  timeval now;
  gettimeofday(&now, nullptr);
  return formatTimeText(out, now.tv_sec, static_cast<std::uint32_t>(now.tv_usec));
}
