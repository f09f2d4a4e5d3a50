// SPDX-License-Identifier: ISC
// Rewriting the report in place: the same file and inode for every reader.
//
// A read that takes the file at once finds the old report or the new one;
// while the report grows, also the old report followed by part of the new
// last line; while it shrinks (only after another process lengthened the
// file, or a count wrapped), also the new report followed by the rest of the
// old. The third line is always a whole old or new line: never an empty file
// (except for the moment a missing file is created), never a cut third line.
// That is all the order of the writes can give: Linux does not make a read
// atomic against a write, so no file rewritten in place can promise more.
//
// At rest the file holds exactly the three lines of the latest pass. A pass
// that changes the file with more than one call holds the signals that stop
// the process until it is done, so only SIGKILL or a power cut can leave it
// unfinished; the first pass of the next run then mends it.
#include "report_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "decimal_text.h"
#include "report_plan.h"

namespace {

char* appendLine(char* at, const char* text) {
  const size_t length = strlen(text);
  memcpy(at, text, length);
  at[length] = '\n';
  return at + length + 1;
}

char* appendCount(char* at, uint32_t count, char separator) {
  at = writeSigned(at, static_cast<int32_t>(count));
  *at++ = separator;
  return at;
}

// SIGTERM is how systemd and procd stop the service; the others come from a
// terminal.
const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The one flag set for every open: never through a final link, never
// blocking (a FIFO without a reader fails with ENXIO at once instead of
// holding the loop until one comes).
const int kOpenFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
const mode_t kReportMode = 0644;

bool ownedByUs(const struct stat& status, uid_t user) {
  return status.st_uid == 0 || status.st_uid == user;
}

// A second name of a file of anyone's, made where hard links to other users'
// files are allowed (fs.protected_hardlinks 0), would have the report
// written over that file.
bool hasOneName(const struct stat& status) {
  return !S_ISREG(status.st_mode) || status.st_nlink == 1;
}

// On many gateways /var is a link to /tmp, where every user may plant a link
// to any file of root's. So a link at the name is followed only when root or
// this process's own user owns it; nobody else can replace such a link in a
// directory with the sticky bit, as /tmp has. It must have a single name
// itself, for the same reason as the file. It is followed one hop only: its
// text is read from the very link the owner rule passed, and a link at its
// target, which anyone may have planted in a directory that is everyone's,
// is refused. Directories on the way may be links, as /var itself is.
int openThroughLink(const char* path) {
  const int name = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat owner;
  // A refused link is a report that cannot be opened, whatever the look at
  // the name left in errno.
  int failure = ELOOP;
  int fd = -1;
  // A relative target is taken from the link's own directory.
  const char* slash = strrchr(path, '/');
  const size_t prefix =
      slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
  char target[PATH_MAX];
  if (name >= 0 && fstat(name, &owner) == 0 && S_ISLNK(owner.st_mode) &&
      owner.st_nlink == 1 && ownedByUs(owner, geteuid()) &&
      prefix < sizeof target) {
    memcpy(target, path, prefix);
    const size_t room = sizeof target - prefix;
    const ssize_t length = readlinkat(name, "", target + prefix, room);
    if (length > 0 && static_cast<size_t>(length) < room) {
      target[prefix + static_cast<size_t>(length)] = '\0';
      fd = open(target[prefix] == '/' ? target + prefix : target, kOpenFlags,
                kReportMode);
      failure = errno;
    }
  }
  if (name >= 0) close(name);
  if (fd < 0) errno = failure;
  return fd;
}

// The report, with its status; -1 with errno when it cannot be opened or
// must not be written.
int openReport(const char* path, struct stat& status) {
  int fd = open(path, kOpenFlags, kReportMode);
  if (fd < 0 && errno == ELOOP) fd = openThroughLink(path);
  if (fd < 0) return fd;
  if (fstat(fd, &status) != 0 || !hasOneName(status)) {
    close(fd);
    errno = EMLINK;
    return -1;
  }
  return fd;
}

// Write and cut errors are left for the next datagram to mend.
void rewriteInPlace(int fd, const char* text, size_t length, size_t fileSize) {
  const RewritePlan plan = planRewrite(fileSize, length);
  sigset_t held, before;
  if (plan.holdSignals) {
    sigemptyset(&held);
    for (int stop : kStopSignals) sigaddset(&held, stop);
    sigprocmask(SIG_BLOCK, &held, &before);
  }
  ssize_t written = 0;
  for (int i = 0; i < plan.writeCount; ++i) {
    const ReportWrite& write = plan.writes[i];
    written = pwrite(fd, text + write.from, write.length,
                     static_cast<off_t>(write.from));
  }
  // The last write is the whole text; if it failed, a cut would shorten the
  // old text instead.
  if (plan.cut && written == static_cast<ssize_t>(length) &&
      ftruncate(fd, static_cast<off_t>(length)) != 0) {
    // Left for the next pass, as a failed write is.
  }
  if (plan.holdSignals) sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

size_t formatReport(const EchoStats& stats, char* out) {
  char* at = appendLine(out, stats.firstArrival);
  at = appendLine(at, stats.lastArrival);
  at = appendCount(at, stats.packetsReceived, ' ');
  at = appendCount(at, stats.packetsReplied, ' ');
  at = appendCount(at, stats.bytesReceived, ' ');
  at = appendCount(at, stats.bytesReplied, '\n');
  return static_cast<size_t>(at - out);
}

void handReportTo(const ReportFile& file, unsigned uid, unsigned gid) {
  const int fd = open(file.path, kOpenFlags, kReportMode);
  if (fd < 0) return;
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      hasOneName(status) && ownedByUs(status, static_cast<uid_t>(uid)) &&
      fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0) {
    fchmod(fd, kReportMode);
  }
  close(fd);
}

bool writeReport(ReportFile& file, const EchoStats& stats) {
  struct stat status;
  const int fd = openReport(file.path, status);
  // A FIFO with no reader now: this pass's report is nobody's, and the next
  // pass tries again. Saying so on every datagram would flood the console.
  if (fd < 0 && errno == ENXIO) return true;
  if (fd < 0) {
    fputs("Cannot open log file", stdout);
    return false;
  }
  char text[kReportTextSize];
  const size_t length = formatReport(stats, text);
  if (S_ISREG(status.st_mode)) {
    rewriteInPlace(fd, text, length, static_cast<size_t>(status.st_size));
  } else {
    // A FIFO or a device has nothing to rewrite and refuses an offset: its
    // reader takes the text as it comes. A full pipe or a reader that has
    // gone costs only this pass (EAGAIN, EPIPE with SIGPIPE ignored).
    if (write(fd, text, length) < 0) {
      // Nothing to mend: the next pass writes its own text.
    }
  }
  close(fd);
  return true;
}
