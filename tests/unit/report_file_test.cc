// The report text, and rewriting the report file in place.
#include "stats/report_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char kFirst[] = "2026-12-20T12:00:05.000042";
const char kLast[] = "2026-12-20T12:00:09.123456";

EchoStats statsWith(std::uint32_t received, std::uint32_t replied,
                    std::uint32_t bytesIn, std::uint32_t bytesOut) {
  EchoStats stats;
  stats.firstSeen = true;
  std::snprintf(stats.firstArrival, kTimeTextSize, "%s", kFirst);
  std::snprintf(stats.lastArrival, kTimeTextSize, "%s", kLast);
  stats.packetsReceived = received;
  stats.packetsReplied = replied;
  stats.bytesReceived = bytesIn;
  stats.bytesReplied = bytesOut;
  return stats;
}

std::string reportText(const EchoStats& stats) {
  char text[kReportTextSize];
  return std::string(text, formatReport(stats, text));
}

struct CountLine {
  std::uint32_t received, replied, bytesIn, bytesOut;
  const char* line;
};

const CountLine kCountLines[] = {
    {1, 1, 108, 108, "1 1 108 108\n"},
    {1, 0, 108, 0, "1 0 108 0\n"},
    {1, 1, 8, 8, "1 1 8 8\n"},
    {1, 1, 1032, 1032, "1 1 1032 1032\n"},
    {0x80000000u, 1, 0xffffffffu, 0, "-2147483648 1 -1 0\n"},
    {0x7fffffffu, 0, 0x7fffffffu, 0, "2147483647 0 2147483647 0\n"},
};

class ReportTable : public ::testing::TestWithParam<CountLine> {};

TEST_P(ReportTable, ThreeLines) {
  const CountLine& c = GetParam();
  EXPECT_EQ(reportText(statsWith(c.received, c.replied, c.bytesIn, c.bytesOut)),
            std::string(kFirst) + "\n" + kLast + "\n" + c.line);
}

INSTANTIATE_TEST_SUITE_P(Report, ReportTable, ::testing::ValuesIn(kCountLines));

// The widest report fits its buffer.
TEST(Report, LongestTextFits) {
  EchoStats stats =
      statsWith(0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u);
  std::string year(kTimeTextSize - 1, '9');
  std::snprintf(stats.firstArrival, kTimeTextSize, "%s", year.c_str());
  std::snprintf(stats.lastArrival, kTimeTextSize, "%s", year.c_str());
  EXPECT_EQ(reportText(stats).size(), 2 * year.size() + 2 + 4 * 11 + 4);
  EXPECT_LE(reportText(stats).size(), kReportTextSize);
}

class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zandrel-report-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    path_ = directory_ + "/zandrel.log";
    file_.path = path_.c_str();
  }
  void TearDown() override {
    unlink(path_.c_str());
    rmdir(directory_.c_str());
  }
  std::string contents() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  ino_t inode() const {
    struct stat status {};
    stat(path_.c_str(), &status);
    return status.st_ino;
  }
  std::string directory_, path_;
  ReportFile file_;
};

// A longer file left by an earlier run is cut to the new report; later
// reports overwrite the same inode, shorter ones are cut too.
TEST_F(ReportFileTest, RewritesInPlaceAndCutsLeftovers) {
  {
    std::ofstream old(path_);
    old << std::string(500, 'x') << "\n";
  }
  const ino_t before = inode();
  EchoStats stats = statsWith(100, 100, 10000, 10000);
  ASSERT_TRUE(writeReport(file_, stats));
  EXPECT_EQ(contents(), reportText(stats));
  EXPECT_EQ(inode(), before);

  stats = statsWith(1, 0, 8, 0);  // shorter than the report before it
  ASSERT_TRUE(writeReport(file_, stats));
  EXPECT_EQ(contents(), reportText(stats));
  stats = statsWith(123456, 0, 8, 0);
  ASSERT_TRUE(writeReport(file_, stats));
  EXPECT_EQ(contents(), reportText(stats));
  EXPECT_EQ(inode(), before);
}

TEST_F(ReportFileTest, CreatesMissingFile) {
  const EchoStats stats = statsWith(1, 1, 108, 108);
  ASSERT_TRUE(writeReport(file_, stats));
  EXPECT_EQ(contents(), reportText(stats));
}

// The failure line has no newline: it is the last thing the process prints.
TEST_F(ReportFileTest, UnopenableFileFailsWithBareMessage) {
  ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);  // a directory cannot be written
  testing::internal::CaptureStdout();
  const bool written = writeReport(file_, statsWith(1, 1, 8, 8));
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open log file");
  EXPECT_FALSE(written);
  rmdir(path_.c_str());
}

}  // namespace
