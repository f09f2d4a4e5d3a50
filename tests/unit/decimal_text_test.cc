// SPDX-License-Identifier: ISC
// Decimal digits and the 32-bit-only floor division, over the whole 64-bit
// range, checked against the host's own arithmetic.
#include "decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Checks the decimal writers, the floor division and the decimal reader against known answers. The
// writers fill a caller's buffer, and their return value marks where the text ends, so the tests
// build strings from that and rely on no closing NUL. Signed text is compared with std::to_string,
// and quotients with the host's 64-bit division corrected to round down. The reader runs through a
// table of texts, each with the form to read it in and the whole result expected.
std::string signedText(std::int64_t value) {
  // The longest value, INT64_MIN, takes 20 characters with its sign, so 24 is enough.
  char text[24];
  return std::string(text, writeSigned(text, value));
}

TEST(DecimalText, SignedAcrossTheRange) {
  // The values sit at the edges of 32 and 64 bits, where a carry between halves would go wrong.
  // INT64_MIN is there because its magnitude has no positive int64_t.
  const std::int64_t values[] = {0,
                                 7,
                                 -1,
                                 2147483647,
                                 -2147483648LL,
                                 4294967295LL,
                                 4294967296LL,
                                 10000000000LL,
                                 INT64_MAX,
                                 INT64_MIN};
  for (std::int64_t value : values)
    EXPECT_EQ(signedText(value), std::to_string(value));
}

// The last argument is a least width, filled with leading zeros, and never cuts digits: 42 in 6
// gives 000042, while 100 in 2 stays 100.
TEST(DecimalText, PaddedUnsigned) {
  char text[16];
  EXPECT_EQ(std::string(text, writeUnsigned(text, 42, 6)), "000042");
  EXPECT_EQ(std::string(text, writeUnsigned(text, 0, 1)), "0");
  EXPECT_EQ(std::string(text, writeUnsigned(text, 7, 2)), "07");
  EXPECT_EQ(std::string(text, writeUnsigned(text, 99, 2)), "99");
  EXPECT_EQ(std::string(text, writeUnsigned(text, 100, 2)), "100");
  EXPECT_EQ(std::string(text, writeUnsigned(text, 1000005, 6)), "1000005");
  EXPECT_EQ(std::string(text, writeUnsigned(text, 4294967295u, 2)),
            "4294967295");
}

TEST(DecimalText, FloorDivideMatchesHost) {
  const std::int64_t values[] = {0,
                                 1,
                                 -1,
                                 674,
                                 675,
                                 -675,
                                 -676,
                                 86399,
                                 -86401,
                                 INT64_MAX,
                                 INT64_MIN,
                                 INT64_MIN + 1,
                                 1797768005LL,
                                 4294967295LL,
                                 4294967296LL,
                                 -62135596800LL};
  const std::uint32_t divisors[] = {1, 10, 27, 128, 675, 5411, 65535};
  for (std::int64_t value : values) {
    for (std::uint32_t divisor : divisors) {
      // Starts at a value no remainder can have, since a remainder is below its divisor, so a call
      // that leaves it unwritten fails the check below.
      std::uint32_t remainder = divisor;
      const std::int64_t quotient = floorDivide(value, divisor, remainder);
      std::int64_t expected = value / divisor;
      std::int64_t rest = value % divisor;
      // The host rounds toward zero and gives the remainder the dividend's sign; floor division
      // needs it in 0 to divisor - 1. For -676 / 675 the host has -1 rest -1, which becomes -2
      // rest 674. For -675 the rest is 0 and nothing changes. INT64_MIN / 1 leaves no rest, so the
      // decrement cannot overflow.
      if (rest < 0) {
        --expected;
        rest += divisor;
      }
      EXPECT_EQ(quotient, expected) << value << " / " << divisor;
      EXPECT_EQ(remainder, static_cast<std::uint32_t>(rest))
          << value << " % " << divisor;
    }
  }
}

// The one decimal reader in each of its forms: what it skips, where it
// stops, and the clamp that keeps any count of digits from overflowing.
struct ReadingCase {
  const char* text;
  // As 0 selects reading to the NUL, a row cannot ask for an empty bounded range.
  std::size_t length;  // 0: up to the NUL
  DecimalForm form;
  bool hasDigits;
  bool negative;
  // Holds the form's limit when tooLarge is set, not the low bits of the number.
  std::uint32_t magnitude;
  bool tooLarge;
  // Counts skipped space, sign and digits, including digits past the clamp: 2560 read as a byte
  // gives 255 but consumes 4.
  std::size_t consumed;
};

constexpr DecimalForm kBare = {false, false, 0xffffffffu};
// Unlike the bare form, this one skips leading white space and takes one sign. A lone sign is
// still consumed and reported with no digits.
constexpr DecimalForm kLoose = {true, true, 0xffffffffu};
constexpr DecimalForm kByte = {false, false, 255};

// clang-format off
const ReadingCase kReadingCases[] = {
    {"4294967295",            0, kBare,  true,  false, 4294967295u, false, 10},
    {"4294967296",            0, kBare,  true,  false, 4294967295u, true,  10},
    {"99999999999999999999",  0, kBare,  true,  false, 4294967295u, true,  20},
    {"256",                   0, kByte,  true,  false, 255,         true,  3},
    {"2560",                  0, kByte,  true,  false, 255,         true,  4},
    {"255.1",                 0, kByte,  true,  false, 255,         false, 3},
    {" \t\n\v\f\r-12x",        0, kLoose, true,  true,  12,          false, 9},
    {" 12",                   0, kBare,  false, false, 0,           false, 0},
    {"+7",                    0, kBare,  false, false, 0,           false, 0},
    {"+7",                    0, kLoose, true,  false, 7,           false, 2},
    {"-",                     0, kLoose, false, true,  0,           false, 1},
    {"--1",                   0, kLoose, false, true,  0,           false, 1},
    {"\xa0" "12",             0, kLoose, false, false, 0,           false, 0},
    {"",                      0, kLoose, false, false, 0,           false, 0},
    // Bounded by its end, not by what lies beyond it.
    {"12345",                 3, kBare,  true,  false, 123,         false, 3},
    {"  7",                   2, kLoose, false, false, 0,           false, 2},
};
// clang-format on

TEST(DecimalText, ReadsEachFormAndStopsWhereItShould) {
  for (const ReadingCase& c : kReadingCases) {
    // A null end lets the reader run to the NUL.
    const char* end = c.length == 0 ? nullptr : c.text + c.length;
    const DecimalReading reading = readDecimalText(c.text, end, c.form);
    EXPECT_EQ(reading.hasDigits, c.hasDigits) << c.text;
    EXPECT_EQ(reading.negative, c.negative) << c.text;
    EXPECT_EQ(reading.magnitude, c.magnitude) << c.text;
    EXPECT_EQ(reading.tooLarge, c.tooLarge) << c.text;
    EXPECT_EQ(static_cast<std::size_t>(reading.end - c.text), c.consumed)
        << c.text;
  }
}

}  // namespace
