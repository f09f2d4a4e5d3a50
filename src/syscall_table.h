// SPDX-License-Identifier: ISC
// The allowlist of every architecture the responder is built for, by call
// name and number, as lists of X(name, number). The same calls on each: what
// the loop, the report rewrite, the messages and the exits make on glibc,
// musl and uClibc-ng, in both the 64-bit time and the older form where the
// architecture has both, since which one a C library uses depends on its
// version and the kernel's. Anything else, execve, socket, connect, ptrace,
// mprotect among them, fails with EPERM; the report's one hop through a
// link reads it (readlinkat), and abort() asks getpid and gettid. The
// reflector reads the clock's state and error (adjtimex, or clock_adjtime
// for the wall clock, as the C library chooses), which changes nothing
// without CAP_SYS_TIME.
//
// The numbers are written out so that every table builds, and is tested, on
// any machine. They are the kernel's own (arch/*/include/uapi/asm/unistd*.h
// and include/uapi/asm-generic/unistd.h as Debian's linux-libc-dev and its
// -ARCH-cross packages install them); tests/syscall_numbers.sh compiles
// static_asserts of each list against those headers with each cross compiler.
#pragma once

// clang-format off
// x86_64 (the host build).
#define ZANDREL_CALLS_X86_64(X)                                                \
  X(recvmsg, 47) X(sendmsg, 46) X(recvfrom, 45) X(sendto, 44)                  \
  X(clock_nanosleep, 230) X(nanosleep, 35) X(poll, 7) X(clock_gettime, 228)    \
  X(gettimeofday, 96) X(open, 2) X(openat, 257) X(fstat, 5)                    \
  X(newfstatat, 262) X(statx, 332) X(geteuid, 107) X(pwrite64, 18)             \
  X(write, 1) X(writev, 20) X(lseek, 8) X(ftruncate, 77) X(close, 3)           \
  X(fcntl, 72) X(rt_sigprocmask, 14) X(rt_sigreturn, 15)                       \
  X(restart_syscall, 219) X(exit, 60) X(exit_group, 231) X(readlinkat, 267)  \
  X(getpid, 39) X(gettid, 186)                                                  \
  X(adjtimex, 159) X(clock_adjtime, 305)

// MIPS o32, either byte order (the numbers start at 4000): the 32-bit time
// calls, their time64 forms, and the 64-bit offset and stat calls.
#define ZANDREL_CALLS_MIPS_O32(X)                                              \
  X(recvmsg, 4177) X(sendmsg, 4179) X(recvfrom, 4176) X(sendto, 4180)          \
  X(clock_nanosleep, 4265) X(clock_nanosleep_time64, 4407)                     \
  X(nanosleep, 4166) X(poll, 4188) X(clock_gettime, 4263)                      \
  X(clock_gettime64, 4403)                                                     \
  X(gettimeofday, 4078) X(open, 4005) X(openat, 4288) X(fstat, 4108)           \
  X(fstat64, 4215) X(fstatat64, 4293) X(statx, 4366) X(geteuid, 4049)          \
  X(pwrite64, 4201) X(write, 4004) X(writev, 4146) X(lseek, 4019)              \
  X(_llseek, 4140) X(ftruncate, 4093) X(ftruncate64, 4212) X(close, 4006)      \
  X(fcntl, 4055) X(fcntl64, 4220) X(rt_sigprocmask, 4195)                      \
  X(rt_sigreturn, 4193) X(sigreturn, 4119) X(restart_syscall, 4253)            \
  X(exit, 4001) X(exit_group, 4246) X(readlinkat, 4298) X(getpid, 4020)   \
  X(gettid, 4222) X(adjtimex, 4124) X(clock_adjtime, 4341)                    \
  X(clock_adjtime64, 4405)

// 32-bit ARM EABI. Its geteuid is the old 16-bit one: every C library calls
// geteuid32.
#define ZANDREL_CALLS_ARM_EABI(X)                                              \
  X(recvmsg, 297) X(sendmsg, 296) X(recvfrom, 292) X(sendto, 290)              \
  X(clock_nanosleep, 265) X(clock_nanosleep_time64, 407) X(nanosleep, 162)     \
  X(poll, 168)                                                                 \
  X(clock_gettime, 263) X(clock_gettime64, 403) X(gettimeofday, 78)            \
  X(open, 5) X(openat, 322) X(fstat, 108) X(fstat64, 197)                      \
  X(fstatat64, 327) X(statx, 397) X(geteuid32, 201) X(pwrite64, 181)           \
  X(write, 4) X(writev, 146) X(lseek, 19) X(_llseek, 140) X(ftruncate, 93)     \
  X(ftruncate64, 194) X(close, 6) X(fcntl, 55) X(fcntl64, 221)                 \
  X(rt_sigprocmask, 175) X(rt_sigreturn, 173) X(sigreturn, 119)                \
  X(restart_syscall, 0) X(exit, 1) X(exit_group, 248) X(readlinkat, 332)   \
  X(getpid, 20) X(gettid, 224) X(adjtimex, 124) X(clock_adjtime, 372)         \
  X(clock_adjtime64, 405)

// The kernel's generic numbering (AArch64, RISC-V): 64-bit time and offsets only, and
// no open, only openat.
#define ZANDREL_CALLS_GENERIC(X)                                               \
  X(recvmsg, 212) X(sendmsg, 211) X(recvfrom, 207) X(sendto, 206)              \
  X(clock_nanosleep, 115) X(nanosleep, 101) X(ppoll, 73) X(clock_gettime, 113) \
  X(gettimeofday, 169) X(openat, 56) X(fstat, 80) X(newfstatat, 79)            \
  X(statx, 291) X(geteuid, 175) X(pwrite64, 68) X(write, 64) X(writev, 66)     \
  X(lseek, 62) X(ftruncate, 46) X(close, 57) X(fcntl, 25)                      \
  X(rt_sigprocmask, 135) X(rt_sigreturn, 139) X(restart_syscall, 128)          \
  X(exit, 93) X(exit_group, 94) X(readlinkat, 78) X(getpid, 172)            \
  X(gettid, 178) X(adjtimex, 171) X(clock_adjtime, 266)

// What abort() raises SIGABRT with and resets its action by, held by the
// filter to the process itself and that signal: tgkill, tkill, rt_sigaction.
#define ZANDREL_ABORT_X86_64(X) X(tgkill, 234) X(tkill, 200) X(rt_sigaction, 13)
#define ZANDREL_ABORT_MIPS_O32(X)                                              \
  X(tgkill, 4266) X(tkill, 4236) X(rt_sigaction, 4194)
#define ZANDREL_ABORT_ARM_EABI(X)                                              \
  X(tgkill, 268) X(tkill, 238) X(rt_sigaction, 174)
#define ZANDREL_ABORT_GENERIC(X)                                               \
  X(tgkill, 131) X(tkill, 130) X(rt_sigaction, 134)
// clang-format on
