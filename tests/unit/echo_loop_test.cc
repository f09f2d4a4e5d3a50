// The source test: addresses only, and never the small services' ports.
#include "echo_loop.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct SenderCase {
  const char* filter;
  const char* sender;
  std::uint16_t port;
  bool answered;
};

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
};

class SenderTable : public ::testing::TestWithParam<SenderCase> {};

TEST_P(SenderTable, AnswersOnlyAcceptedSenders) {
  const SenderCase& c = GetParam();
  EXPECT_EQ(isSenderAnswered(inet_addr(c.filter), inet_addr(c.sender), c.port),
            c.answered);
}

INSTANTIATE_TEST_SUITE_P(EchoLoop, SenderTable,
                         ::testing::ValuesIn(kSenderCases));

}  // namespace
