// SPDX-License-Identifier: ISC
// The name is the responder's from start-up: only what root or the
// responder's own user placed there stays, and only what a report may be.
#include "report_claim.h"

namespace {

struct FoundKind {
  mode_t type;
  // As found by its owner's rules: another user's, or with a second name.
  const char* foreign;
  const char* twoNames;
};

// What a report may be, and the links that lead to one. A FIFO of root's
// or the user's is kept whatever its names: it holds no data to overwrite.
const FoundKind kKeptKinds[] = {
    {S_IFREG, "another user's file", "a file with two names"},
    {S_IFLNK, "another user's link", "a link with two names"},
    {S_IFCHR, "another user's device", "a device with two names"},
    {S_IFIFO, "another user's FIFO", nullptr},
};

// Never a report, whoever placed it.
const FoundKind kForeignKinds[] = {
    {S_IFDIR, "a directory", nullptr},
    {S_IFSOCK, "a socket", nullptr},
    {S_IFBLK, "a block device", nullptr},
};

}  // namespace

FoundReport judgeFoundReport(const struct stat& status, uid_t owner) {
  const mode_t type = status.st_mode & S_IFMT;
  FoundReport report;
  for (const FoundKind& kind : kForeignKinds) {
    if (kind.type == type) {
      report.found = kind.foreign;
      return report;
    }
  }
  for (const FoundKind& kind : kKeptKinds) {
    if (kind.type != type) continue;
    if (status.st_uid != 0 && status.st_uid != owner) {
      report.found = kind.foreign;
    } else if (kind.twoNames != nullptr && status.st_nlink != 1) {
      report.found = kind.twoNames;
    } else {
      report.keep = true;
    }
    return report;
  }
  report.found = "something that is no report";
  return report;
}

bool mayBeWritten(const struct stat& status, uid_t owner, bool underDev) {
  if (S_ISREG(status.st_mode))
    return status.st_nlink == 1 &&
           (status.st_uid == 0 || status.st_uid == owner);
  if (S_ISCHR(status.st_mode)) return status.st_nlink == 1 || underDev;
  return S_ISFIFO(status.st_mode);
}

bool directoryIsSafe(mode_t mode) {
  return (mode & S_IWOTH) == 0 || (mode & S_ISVTX) != 0;
}
