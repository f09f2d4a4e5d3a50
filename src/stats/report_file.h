// SPDX-License-Identifier: ISC
// The three-line report file that the management agent reads.
#pragma once

#include <stddef.h>

#include "echo_stats.h"

constexpr const char* kReportPath = "/var/zandrel.log";
// The directory the report's name is in.
constexpr const char* kReportDirectory = "/var";

// Large enough for two time texts of any year and four signed 32-bit counts.
constexpr size_t kReportTextSize = 2 * kTimeTextSize + 4 * 12;

// Writes the report text into out (kReportTextSize bytes, not terminated) and
// returns its length.
size_t formatReport(const EchoStats& stats, char* out);

struct ReportFile {
  const char* path = kReportPath;
  const char* directory = kReportDirectory;
};

// At start-up, as root when started so, before the first datagram: makes
// the name the report of uid (the user the passes run as), so that no other
// user can take it first. A missing report is created, mode 0644, uid's;
// a regular file with one name of root's or uid's is kept and made uid's,
// mode 0644; a link of root's or uid's with one name, a FIFO or a character
// device of theirs is kept for the passes' rules. Anything else is renamed
// to a free name beside it, with one line saying so, and a new report made.
// False, with its line, when others may write the report's directory and it
// is not sticky: there a name can be swapped between any two calls.
bool claimReport(const ReportFile& file, unsigned uid, unsigned gid);

// Rewrites the report in place, deciding from the file as it is now. Prints
// "Cannot open log file" and returns false when the file cannot be opened,
// when it is not what a report may be (mayBeWritten), or when its name is a
// link that neither root nor this process's user owns, that has a second
// name, or whose target is a link again. A FIFO without a reader skips the
// pass quietly.
bool writeReport(ReportFile& file, const EchoStats& stats);
