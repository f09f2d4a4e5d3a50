// SPDX-License-Identifier: ISC
// The raw older file status calls, for C libraries that make only the newer
// ones.
#include "file_calls.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <errno.h>
#include <string.h>

namespace {

uint64_t readField(const unsigned char* at, unsigned width) {
  if (width == 8) {
    uint64_t wide;
    memcpy(&wide, at, sizeof wide);
    return wide;
  }
  uint32_t narrow;
  memcpy(&narrow, at, sizeof narrow);
  return narrow;
}

}  // namespace

void readKernelStat(const KernelStatLayout& layout, const unsigned char* raw,
                    struct stat& status) {
  memset(&status, 0, sizeof status);
  status.st_dev =
      static_cast<dev_t>(readField(raw + layout.dev, layout.devWidth));
  status.st_ino =
      static_cast<ino_t>(readField(raw + layout.ino, layout.inoWidth));
  status.st_mode = static_cast<mode_t>(readField(raw + layout.mode, 4));
  status.st_nlink =
      static_cast<nlink_t>(readField(raw + layout.nlink, layout.nlinkWidth));
  status.st_uid = static_cast<uid_t>(readField(raw + layout.uid, 4));
  status.st_gid = static_cast<gid_t>(readField(raw + layout.gid, 4));
  status.st_size = static_cast<off_t>(readField(raw + layout.fileSize, 8));
}

int statDescriptor(int fd, struct stat& status) {
  if (fstat(fd, &status) == 0) return 0;
  if (errno != ENOSYS) return -1;
  // Aligned for the 64-bit fields, and larger than every layout.
  alignas(8) unsigned char raw[160];
  static_assert(sizeof raw >= kKernelStat.size, "room for the kernel's record");
  if (syscall(kKernelStat.call, fd, raw) != 0) return -1;
  readKernelStat(kKernelStat, raw, status);
  return 0;
}

int statName(const char* path, bool follow, struct stat& status) {
  // O_NONBLOCK: a kernel without O_PATH would open a FIFO for reading.
  const int name =
      open(path, O_PATH | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
  if (name < 0) return -1;
  const int result = statDescriptor(name, status);
  const int error = errno;
  close(name);
  errno = error;
  return result;
}
