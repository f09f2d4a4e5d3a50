// SPDX-License-Identifier: ISC
// The pure checks that depend on the C library and the word size, in plain
// C++ with the C library alone, so that they also run on a build that has no
// C++ library: times after January 2038 in the report's text and in both
// stamp units, and address texts read alike whatever the C library's own
// reader would make of them. Prints one line a check and ends with 1 if any
// failed.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "echo_plus.h"
#include "ip_address.h"
#include "stats/time_text.h"

static_assert(sizeof(time_t) == 8, "time_t must outlive January 2038");

namespace {

int failures = 0;

void report(bool passed, const char* what, const char* seen) {
  printf("%s %s%s%s\n", passed ? "PASS" : "FAIL", what, passed ? "" : ": ",
         passed ? "" : seen);
  if (!passed) ++failures;
}

struct TimeCase {
  int64_t seconds;
  long nanoseconds;
  const char* text;
};

// From the last second a signed 32-bit count holds to the end of year 9999.
const TimeCase kTimeCases[] = {
    {2147483647, 0, "2038-01-19T03:14:07.000000"},
    {2147483648, 999999999, "2038-01-19T03:14:08.999999"},
    {2214086400, 1000, "2040-02-29T00:00:00.000001"},
    {4102444800, 500000, "2100-01-01T00:00:00.000500"},
    {4294967295, 0, "2106-02-07T06:28:15.000000"},
    {4294967296, 0, "2106-02-07T06:28:16.000000"},
    {253402300799, 0, "9999-12-31T23:59:59.000000"},
};

void checkTimeTexts() {
  for (const TimeCase& c : kTimeCases) {
    timespec moment = {};
    moment.tv_sec = static_cast<time_t>(c.seconds);
    moment.tv_nsec = c.nanoseconds;
    char text[kTimeTextSize];
    formatWallTime(text, moment);
    report(strcmp(text, c.text) == 0, c.text, text);

    // The C library's own calendar agrees, on whichever library this is.
    tm civil = {};
    char library[kTimeTextSize] = "no gmtime_r";
    if (gmtime_r(&moment.tv_sec, &civil) != nullptr)
      strftime(library, sizeof library, "%Y-%m-%dT%H:%M:%S", &civil);
    report(strncmp(library, c.text, 19) == 0, "gmtime_r agrees", library);
  }
}

struct StampCase {
  int64_t seconds;
  long nanoseconds;
  uint32_t secondsField;
  uint32_t microsecondsField;
  const char* name;
};

// The fields carry the low 32 bits of the count: worked out by hand, e.g.
// 2^31 s is 2^31 * 10^6 us, a multiple of 2^32.
const StampCase kStampCases[] = {
    {2147483647, 999999999, 0x7fffffffu, 0xffffffffu, "last 32-bit second"},
    {2147483648, 123456789, 0x80000000u, 123456u, "first second after"},
    {4294967297, 0, 1u, 1000000u, "past 2^32 seconds"},
    {4102444800, 500000, 4102444800u, 0xdd03c1f4u, "year 2100"},
};

void checkStamps() {
  for (const StampCase& c : kStampCases) {
    timespec moment = {};
    moment.tv_sec = static_cast<time_t>(c.seconds);
    moment.tv_nsec = c.nanoseconds;
    char seen[64];
    const uint32_t inSeconds = timeField(moment, StampUnit::seconds);
    const uint32_t inMicros = timeField(moment, StampUnit::microseconds);
    snprintf(seen, sizeof seen, "%08x and %08x", inSeconds, inMicros);
    report(inSeconds == c.secondsField && inMicros == c.microsecondsField,
           c.name, seen);

    // On the wire, big-endian in the reply-time field.
    uint8_t datagram[20] = {};
    stampReplyValues(datagram, moment, 0, 0, StampUnit::microseconds);
    const uint32_t field = c.microsecondsField;
    const uint8_t expected[4] = {
        static_cast<uint8_t>(field >> 24), static_cast<uint8_t>(field >> 16),
        static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field)};
    snprintf(seen, sizeof seen, "%02x %02x %02x %02x",
             datagram[kReplyTimeOffset], datagram[kReplyTimeOffset + 1],
             datagram[kReplyTimeOffset + 2], datagram[kReplyTimeOffset + 3]);
    report(memcmp(datagram + kReplyTimeOffset, expected, 4) == 0,
           "reply time big-endian", seen);
  }
}

struct AddressCase {
  const char* text;
  uint8_t bytes[4];
};

// What glibc's inet_addr makes of each; musl's own refuses the texts with a
// blank and more after the address.
const AddressCase kAddressCases[] = {
    {"192.0.2.1", {192, 0, 2, 1}},
    {"127.1", {127, 0, 0, 1}},
    {"0x7f.1", {127, 0, 0, 1}},
    {"010.0.0.1", {8, 0, 0, 1}},
    {"1.16777215", {1, 255, 255, 255}},
    {"1.2.65535", {1, 2, 255, 255}},
    {"192.0.2.1 trailing", {192, 0, 2, 1}},
    {"192.0.2.1\tx", {192, 0, 2, 1}},
    {"192.0.2.1x", {255, 255, 255, 255}},
    {"1.2.3.256", {255, 255, 255, 255}},
    {"1.16777216", {255, 255, 255, 255}},
    {"08.1.1.1", {255, 255, 255, 255}},
    {"4294967296", {255, 255, 255, 255}},
    {" 192.0.2.1", {255, 255, 255, 255}},
    {"1..2", {255, 255, 255, 255}},
};

void checkAddressTexts() {
  for (const AddressCase& c : kAddressCases) {
    const IpAddress address = readAddressText(c.text);
    char seen[32];
    snprintf(seen, sizeof seen, "family %d, %u.%u.%u.%u", address.family,
             address.bytes[0], address.bytes[1], address.bytes[2],
             address.bytes[3]);
    report(address.family == AF_INET && memcmp(address.bytes, c.bytes, 4) == 0,
           c.text, seen);
  }
}

}  // namespace

int main() {
  checkTimeTexts();
  checkStamps();
  checkAddressTexts();
  printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
