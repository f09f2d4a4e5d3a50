// SPDX-License-Identifier: ISC
// The three-line report file that the management agent reads.
#pragma once

#include <stddef.h>

#include "echo_stats.h"

constexpr const char* kReportPath = "/var/zandrel.log";

// Large enough for two time texts of any year and four signed 32-bit counts.
constexpr size_t kReportTextSize = 2 * kTimeTextSize + 4 * 12;

// Writes the report text into out (kReportTextSize bytes, not terminated) and
// returns its length.
size_t formatReport(const EchoStats& stats, char* out);

struct ReportFile {
  const char* path = kReportPath;
};

// Before leaving root for uid: makes the report at the name uid's, mode
// 0644, creating it if missing, when it is a regular file with one name that
// root or uid owns. Anything else there is left to the passes' own rules.
void handReportTo(const ReportFile& file, unsigned uid, unsigned gid);

// Rewrites the report in place, deciding from the file as it is now. Prints
// "Cannot open log file" and returns false when the file cannot be opened,
// when it is a regular file with a second name, or when its name is a link
// that neither root nor this process's user owns, that has a second name,
// or whose target is a link again. A FIFO without a reader skips the pass
// quietly.
bool writeReport(ReportFile& file, const EchoStats& stats);
