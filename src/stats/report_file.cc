// Rewriting the report in place: the same file and inode for every reader,
// and never empty or half written once it exists.
#include "report_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "decimal_text.h"

namespace {

char* appendLine(char* at, const char* text) {
  const std::size_t length = std::strlen(text);
  std::memcpy(at, text, length);
  at[length] = '\n';
  return at + length + 1;
}

char* appendCount(char* at, std::uint32_t count, char separator) {
  at = writeSigned(at, static_cast<std::int32_t>(count));
  *at++ = separator;
  return at;
}

}  // namespace

std::size_t formatReport(const EchoStats& stats, char* out) {
  char* at = appendLine(out, stats.firstArrival);
  at = appendLine(at, stats.lastArrival);
  at = appendCount(at, stats.packetsReceived, ' ');
  at = appendCount(at, stats.packetsReplied, ' ');
  at = appendCount(at, stats.bytesReceived, ' ');
  at = appendCount(at, stats.bytesReplied, '\n');
  return static_cast<std::size_t>(at - out);
}

bool writeReport(ReportFile& file, const EchoStats& stats) {
  const int fd = open(file.path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::fputs("Cannot open log file", stdout);
    return false;
  }
  char text[kReportTextSize];
  const std::size_t length = formatReport(stats, text);
  // One write over the old text, then cut what is left of a longer one, so a
  // reader never finds the file empty or short of its three lines. Write and
  // cut errors are left for the next datagram to mend.
  const long newLength = static_cast<long>(length);
  if (file.writtenLength >= 0 && newLength > file.writtenLength) {
    // A growing report gets its new tail first: a read that races a write
    // extending the file may see the new length before the new bytes, and
    // this way every length it can see ends in the old or the new last line.
    const auto oldLength = static_cast<std::size_t>(file.writtenLength);
    pwrite(fd, text + oldLength, length - oldLength, file.writtenLength);
  }
  if (pwrite(fd, text, length, 0) == static_cast<ssize_t>(length)) {
    const bool mayBeLonger =
        file.writtenLength < 0 || newLength < file.writtenLength;
    const bool cut = !mayBeLonger || ftruncate(fd, newLength) == 0;
    file.writtenLength = cut ? newLength : -1;
  } else {
    file.writtenLength = -1;  // the length on disk is unknown now
  }
  close(fd);
  return true;
}
