// SPDX-License-Identifier: ISC
// The report text, and rewriting the report file in place.
#include "stats/report_file.h"

#include <fcntl.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "stats/report_claim.h"
#include "stats/report_plan.h"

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

struct PlanCase {
  const char* name;
  std::size_t fileSize, newSize;
  int writeCount;
  ReportWrite first, second;
  bool cut, holdSignals;
};

// One write whenever the length stays or the file is empty; a growing file
// gets its tail first; a longer one is cut after the write. Only the passes
// of two calls hold signals.
const PlanCase kPlanCases[] = {
    {"same length", 80, 80, 1, {0, 80}, {}, false, false},
    {"empty or new file", 0, 80, 1, {0, 80}, {}, false, false},
    {"growing", 78, 80, 2, {78, 2}, {0, 80}, false, true},
    {"cut short by another", 40, 80, 2, {40, 40}, {0, 80}, false, true},
    {"shrinking", 200, 80, 1, {0, 80}, {}, true, true},
};

class PlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTable, WritesInOrder) {
  const PlanCase& c = GetParam();
  const RewritePlan plan = planRewrite(c.fileSize, c.newSize);
  ASSERT_EQ(plan.writeCount, c.writeCount) << c.name;
  const ReportWrite expected[] = {c.first, c.second};
  for (int i = 0; i < plan.writeCount; ++i) {
    EXPECT_EQ(plan.writes[i].from, expected[i].from) << c.name << " " << i;
    EXPECT_EQ(plan.writes[i].length, expected[i].length) << c.name << " " << i;
  }
  EXPECT_EQ(plan.cut, c.cut) << c.name;
  EXPECT_EQ(plan.holdSignals, c.holdSignals) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Rewrite, PlanTable, ::testing::ValuesIn(kPlanCases));

// What start-up keeps at the report's name, and what a pass writes, for the
// responder's user 1000: by type, owner and count of names.
struct FoundCase {
  const char* what;
  mode_t type;
  uid_t owner;
  nlink_t names;
  const char* found;  // null: kept
  bool written;       // by a pass that opened it, not through /dev
};

const FoundCase kFoundCases[] = {
    {"root's file", S_IFREG, 0, 1, nullptr, true},
    {"the user's file", S_IFREG, 1000, 1, nullptr, true},
    {"another user's file", S_IFREG, 1001, 1, "another user's file", false},
    {"root's file, two names", S_IFREG, 0, 2, "a file with two names", false},
    {"root's link", S_IFLNK, 0, 1, nullptr, false},
    {"another user's link", S_IFLNK, 1001, 1, "another user's link", false},
    {"the user's link, two names", S_IFLNK, 1000, 2, "a link with two names",
     false},
    {"root's FIFO, two names", S_IFIFO, 0, 2, nullptr, true},
    {"another user's FIFO", S_IFIFO, 1001, 1, "another user's FIFO", true},
    {"root's device", S_IFCHR, 0, 1, nullptr, true},
    {"root's device, two names", S_IFCHR, 0, 2, "a device with two names",
     false},
    {"root's directory", S_IFDIR, 0, 1, "a directory", false},
    {"root's socket", S_IFSOCK, 0, 1, "a socket", false},
    {"root's block device", S_IFBLK, 0, 1, "a block device", false},
};

class FoundTable : public ::testing::TestWithParam<FoundCase> {};

TEST_P(FoundTable, KeptOrMovedAsideAndWrittenOrNot) {
  const FoundCase& c = GetParam();
  struct stat status {};
  status.st_mode = c.type | 0644;
  status.st_uid = c.owner;
  status.st_nlink = c.names;
  const FoundReport judged = judgeFoundReport(status, 1000);
  EXPECT_EQ(judged.keep, c.found == nullptr) << c.what;
  if (c.found != nullptr) {
    EXPECT_STREQ(judged.found, c.found) << c.what;
  }
  EXPECT_EQ(mayBeWritten(status, 1000, false), c.written) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Report, FoundTable, ::testing::ValuesIn(kFoundCases));

// Root's link may lead to a device of several names under /dev alone.
TEST(ReportKinds, DevicesUnderDevAndDirectories) {
  struct stat device {};
  device.st_mode = S_IFCHR | 0666;
  device.st_nlink = 2;
  EXPECT_TRUE(mayBeWritten(device, 1000, true));
  EXPECT_FALSE(mayBeWritten(device, 1000, false));
  struct stat block = device;
  block.st_mode = S_IFBLK | 0600;
  EXPECT_FALSE(mayBeWritten(block, 1000, true));
  EXPECT_TRUE(directoryIsSafe(01777));
  EXPECT_TRUE(directoryIsSafe(0755));
  EXPECT_TRUE(directoryIsSafe(0775));
  EXPECT_FALSE(directoryIsSafe(0777));
  EXPECT_FALSE(directoryIsSafe(0703));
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
  static std::string contentsOf(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string contents() const { return contentsOf(path_); }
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

// Names this process's own user plants at the report, so the owner rule
// passes: a second name of another file, and a link to a link, must leave
// that file as it was; a relative link is followed from its directory.
TEST_F(ReportFileTest, WritesOnlyAFileWithOneNameOneHopAway) {
  const std::string other = directory_ + "/other";
  const std::string hop = directory_ + "/hop";
  const std::string target = directory_ + "/target";
  const auto unlinkAll = [&] {
    for (const std::string& name : {path_, other, hop, target})
      unlink(name.c_str());
  };
  const auto refusedAndUntouched = [&] {
    testing::internal::CaptureStdout();
    const bool written = writeReport(file_, statsWith(1, 1, 8, 8));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot open log file");
    EXPECT_FALSE(written);
    EXPECT_EQ(contentsOf(other), "precious\n");
  };
  std::ofstream(other) << "precious\n";
  ASSERT_EQ(link(other.c_str(), path_.c_str()), 0);
  refusedAndUntouched();
  unlink(path_.c_str());
  ASSERT_EQ(symlink(other.c_str(), hop.c_str()), 0);
  ASSERT_EQ(symlink(hop.c_str(), path_.c_str()), 0);
  refusedAndUntouched();
  // One hop to a second name is refused as the second name itself is.
  unlink(path_.c_str());
  ASSERT_EQ(link(other.c_str(), target.c_str()), 0);
  ASSERT_EQ(symlink("target", path_.c_str()), 0);
  refusedAndUntouched();
  unlink(target.c_str());
  const EchoStats stats = statsWith(2, 2, 16, 16);
  ASSERT_TRUE(writeReport(file_, stats));
  EXPECT_EQ(contentsOf(target), reportText(stats));
  unlinkAll();
}

// What another process may do to the file between two passes; after the next
// pass the file holds exactly that pass's report, whatever its length.
struct Meddling {
  const char* name;
  void (*apply)(const std::string& path);
};

const Meddling kMeddlings[] = {
    {"appends a note",
     [](const std::string& path) {
       std::ofstream(path, std::ios::app) << "# agent note: collected 12:00\n";
     }},
    {"cuts it to half",
     [](const std::string& path) {
       struct stat status {};
       stat(path.c_str(), &status);
       ASSERT_EQ(truncate(path.c_str(), status.st_size / 2), 0);
     }},
    {"replaces it with a longer file",
     [](const std::string& path) {
       const std::string other = path + ".new";
       std::ofstream(other) << std::string(300, 'y') << "\n";
       ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
     }},
    {"empties it",
     [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); }},
    {"deletes it",
     [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); }},
};

TEST_F(ReportFileTest, NextPassLeavesExactlyItsReport) {
  // The same length, a longer and a shorter report after each meddling.
  const EchoStats nexts[] = {statsWith(2, 2, 216, 216),
                             statsWith(20, 20, 2160, 2160),
                             statsWith(2, 0, 16, 0)};
  for (const Meddling& meddling : kMeddlings) {
    for (const EchoStats& next : nexts) {
      ASSERT_TRUE(writeReport(file_, statsWith(1, 1, 108, 108)));
      meddling.apply(path_);
      ASSERT_TRUE(writeReport(file_, next));
      EXPECT_EQ(contents(), reportText(next)) << meddling.name;
    }
  }
}

// A FIFO cannot be written at an offset; its reader still gets the report.
TEST_F(ReportFileTest, FifoReaderGetsTheReport) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  const int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const EchoStats stats = statsWith(1, 1, 108, 108);
  ASSERT_TRUE(writeReport(file_, stats));
  char seen[kReportTextSize + 16];
  const ssize_t got = read(reader, seen, sizeof seen);
  close(reader);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(seen, static_cast<std::size_t>(got)),
            reportText(stats));
}

// A link of this process's own user is followed: the report lands in its
// target, and the link stays a link.
TEST_F(ReportFileTest, OwnLinkIsFollowed) {
  const std::string target = directory_ + "/target";
  ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  const EchoStats stats = statsWith(1, 1, 108, 108);
  ASSERT_TRUE(writeReport(file_, stats));
  EXPECT_EQ(contentsOf(target), reportText(stats));
  struct stat status {};
  ASSERT_EQ(lstat(path_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  unlink(target.c_str());
}

}  // namespace
