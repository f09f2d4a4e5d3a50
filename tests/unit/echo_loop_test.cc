// SPDX-License-Identifier: ISC
// The source test: addresses only (of either family, an IPv4 filter
// matching its v4-mapped form), and never the small services' ports.
#include "echo_loop.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Runs the source test over a table of filter, sender and port, one parameterized test per row.
// Both addresses go from text through readAddressText into isSenderAnswered, whose verdict must
// equal the row's.
struct SenderCase {
  const char* filter;
  const char* sender;
  // The sender's port; it can refuse a sender whose address matches the filter.
  std::uint16_t port;
  bool answered;
};

// Ports 7, 13, 19 and 37 are refused under any filter here, while neighbour 8 and low ports 1 and
// 5 pass. Either family's all-zero address accepts both families, but ::1 does not stand for
// 127.0.0.1.
const SenderCase kSenderCases[] = {
    {"0.0.0.0", "127.0.0.1", 40000, true},
    {"0.0.0.0", "10.9.8.7", 1, true},
    {"127.0.0.2", "127.0.0.2", 40000, true},
    {"127.0.0.2", "127.0.0.2", 5, true},
    {"127.0.0.2", "127.0.0.1", 40000, false},
    {"127.0.0.2", "2.0.0.127", 40000, false},  // byte order matters
    {"255.255.255.255", "127.0.0.1", 40000, false},
    {"0.0.0.0", "127.0.0.1", 7, false},
    {"0.0.0.0", "127.0.0.1", 13, false},
    {"0.0.0.0", "127.0.0.1", 19, false},
    {"0.0.0.0", "127.0.0.1", 37, false},
    {"127.0.0.2", "127.0.0.2", 19, false},
    {"0.0.0.0", "127.0.0.1", 8, true},
    {"0.0.0.0", "127.0.0.1", 1799, true},
    {"::", "::1", 40000, true},
    {"::", "127.0.0.1", 40000, true},
    {"0.0.0.0", "::1", 40000, true},
    {"::1", "::1", 40000, true},
    {"::1", "::ffff:127.0.0.1", 40000, false},
    {"::1", "127.0.0.1", 40000, false},
    {"127.0.0.1", "::ffff:127.0.0.1", 40000, true},
    {"127.0.0.1", "::ffff:127.0.0.2", 40000, false},
    {"127.0.0.1", "::1", 40000, false},
    {"2001:db8::1", "2001:db8::1", 7, false},
    {"::", "::1", 19, false},
};

class SenderTable : public ::testing::TestWithParam<SenderCase> {};

TEST_P(SenderTable, AnswersOnlyAcceptedSenders) {
  const SenderCase& c = GetParam();
  // The texts are streamed on failure because a row's index alone would not identify the case.
  EXPECT_EQ(isSenderAnswered(readAddressText(c.filter),
                             readAddressText(c.sender), c.port),
            c.answered)
      << c.filter << " " << c.sender << " " << c.port;
}

INSTANTIATE_TEST_SUITE_P(EchoLoop, SenderTable,
                         ::testing::ValuesIn(kSenderCases));

}  // namespace
