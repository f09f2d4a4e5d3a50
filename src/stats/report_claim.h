// SPDX-License-Identifier: ISC
// What start-up makes of what it finds at the report's name, decided from
// its status alone so that it can be tested without a file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// Kept: the name is left to every pass's rules. Otherwise found names what
// was there, for the line that says where it went.
struct FoundReport {
  bool keep = false;
  const char* found = "";
};

// owner is the user the responder runs as from the first datagram on.
FoundReport judgeFoundReport(const struct stat& status, uid_t owner);

// Whether a pass may write what it opened: a regular file with one name
// that root or owner owns, a FIFO, or a character device with one name (any
// count of names under /dev, where root made them all). A second name, made
// where hard links to others' files are allowed (fs.protected_hardlinks 0),
// would have the report written over that other name's file.
bool mayBeWritten(const struct stat& status, uid_t owner, bool underDev);

// A directory that others may write and that is not sticky lets anyone
// swap the report's name between any two calls of the responder's.
bool directoryIsSafe(mode_t mode);
