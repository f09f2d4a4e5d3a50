// The three-line report file that the management agent reads.
#pragma once

#include <cstddef>

#include "echo_stats.h"

constexpr const char* kReportPath = "/var/zandrel.log";

// Large enough for two time texts of any year and four signed 32-bit counts.
constexpr std::size_t kReportTextSize = 2 * kTimeTextSize + 4 * 12;

// Writes the report text into out (kReportTextSize bytes, not terminated) and
// returns its length.
std::size_t formatReport(const EchoStats& stats, char* out);

struct ReportFile {
  const char* path = kReportPath;
  // Length of the text last written by this process; -1 until then, since a
  // file left by an earlier run may hold anything.
  long writtenLength = -1;
};

// Rewrites the report in place. Prints "Cannot open log file" and returns
// false when the file cannot be opened.
bool writeReport(ReportFile& file, const EchoStats& stats);
