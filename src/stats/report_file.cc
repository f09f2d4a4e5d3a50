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
#include "file_calls.h"
#include "message_text.h"
#include "report_claim.h"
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

// On many gateways /var is a link to /tmp, where every user may plant a link
// to any file of root's. So a link at the name is followed only when root or
// this process's own user owns it; nobody else can replace such a link in a
// directory with the sticky bit, as /tmp has. It must have a single name
// itself, for the same reason as the file. It is followed one hop only: its
// text is read from the very link the owner rule passed, and a link at its
// target, which anyone may have planted in a directory that is everyone's,
// is refused. Directories on the way may be links, as /var itself is.
// underDev tells whether the target is a name under /dev, where a device
// may well have several names of root's making.
int openThroughLink(const char* path, bool& underDev) {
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
  if (name >= 0 && statDescriptor(name, owner) == 0 && S_ISLNK(owner.st_mode) &&
      owner.st_nlink == 1 && ownedByUs(owner, geteuid()) &&
      prefix < sizeof target) {
    memcpy(target, path, prefix);
    const size_t room = sizeof target - prefix;
    const ssize_t length = readlinkat(name, "", target + prefix, room);
    if (length > 0 && static_cast<size_t>(length) < room) {
      target[prefix + static_cast<size_t>(length)] = '\0';
      underDev = strncmp(target + prefix, "/dev/", 5) == 0;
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
  bool underDev = false;
  int fd = open(path, kOpenFlags, kReportMode);
  if (fd < 0 && errno == ELOOP) fd = openThroughLink(path, underDev);
  if (fd < 0) return fd;
  if (statDescriptor(fd, status) != 0 ||
      !mayBeWritten(status, geteuid(), underDev)) {
    close(fd);
    errno = EMLINK;
    return -1;
  }
  return fd;
}

// Opening a socket's name fails as a FIFO's without a reader does; only the
// FIFO is a report that may wait for its reader. The look follows links,
// and only for the type.
bool isFifo(const char* path) {
  const int name = open(path, O_PATH | O_CLOEXEC | O_NONBLOCK);
  if (name < 0) return false;
  struct stat status;
  const bool fifo =
      statDescriptor(name, status) == 0 && S_ISFIFO(status.st_mode);
  close(name);
  return fifo;
}

// Each attempt finds the name taken again by someone quicker than the
// responder; a few of them are all that is worth trying.
constexpr int kClaimAttempts = 8;

bool directoryOfReportIsSafe(const char* directory) {
  struct stat status;
  // Followed: /var is often a link to /tmp, whose mode is what counts.
  if (statName(directory, true, status) != 0 || directoryIsSafe(status.st_mode))
    return true;
  printMessage(directory, " may be written by others and is not sticky: ",
               "the report is not safe there \n");
  return false;
}

// Renames whatever is at path to a name beside it: path.moved-PID, or with
// a count after that where a directory blocks the name. A file there is
// replaced: root's rename removes that one name alone, never its file's
// data, whoever planted it.
bool moveAside(const char* path, const char* found) {
  char aside[PATH_MAX];
  const size_t length = strlen(path);
  constexpr size_t kSuffixRoom = sizeof ".moved-" + 2 * 11;
  if (length + kSuffixRoom > sizeof aside) return false;
  char* at = aside;
  memcpy(at, path, length);
  at += length;
  memcpy(at, ".moved-", sizeof ".moved-" - 1);
  at += sizeof ".moved-" - 1;
  at = writeUnsigned(at, static_cast<uint32_t>(getpid()), 1);
  for (uint32_t count = 0; count < uint32_t{kClaimAttempts}; ++count) {
    char* end = at;
    if (count > 0) {
      *end++ = '-';
      end = writeUnsigned(end, count, 1);
    }
    *end = '\0';
    if (rename(path, aside) == 0) {
      printMessage(path, " held ", found, ", moved to ");
      printMessage(aside, "\n");
      return true;
    }
    // Gone already, which is all the move was for.
    if (errno == ENOENT) return true;
  }
  return false;
}

// Makes a report that root or the user owns the user's, as root, by its
// descriptor, and only when it is still the file that was judged: nothing
// swapped in between is handed over.
void handOver(const char* path, const struct stat& judged, unsigned uid,
              unsigned gid) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return;
  struct stat status;
  if (statDescriptor(fd, status) == 0 && status.st_dev == judged.st_dev &&
      status.st_ino == judged.st_ino &&
      mayBeWritten(status, static_cast<uid_t>(uid), false) &&
      fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0) {
    fchmod(fd, kReportMode);
  }
  close(fd);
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

bool claimReport(const ReportFile& file, unsigned uid, unsigned gid) {
  if (!directoryOfReportIsSafe(file.directory)) return false;
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    const int fd = open(file.path, kOpenFlags | O_EXCL, kReportMode);
    if (fd >= 0) {
      // Made before the mode could be settled, and root's until now.
      if (fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0 ||
          fchmod(fd, kReportMode) != 0) {
        // The first pass finds the file as it is and judges it then.
      }
      close(fd);
      return true;
    }
    // A /var that cannot be written here is the first pass's to report.
    if (errno != EEXIST) return true;
    struct stat found;
    // Gone since: made anew on the next attempt.
    if (statName(file.path, false, found) != 0) continue;
    const FoundReport judged = judgeFoundReport(found, static_cast<uid_t>(uid));
    if (judged.keep) {
      if (S_ISREG(found.st_mode) && static_cast<uid_t>(uid) != geteuid())
        handOver(file.path, found, uid, gid);
      return true;
    }
    if (!moveAside(file.path, judged.found)) return true;
  }
  return true;
}

bool writeReport(ReportFile& file, const EchoStats& stats) {
  struct stat status;
  const int fd = openReport(file.path, status);
  // A FIFO with no reader now: this pass's report is nobody's, and the next
  // pass tries again. Saying so on every datagram would flood the console.
  if (fd < 0 && errno == ENXIO && isFifo(file.path)) return true;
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
