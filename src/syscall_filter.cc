// A seccomp allowlist: one table of call names, numbered by each
// architecture's own headers, behind an architecture check. Both the 64-bit
// time and the older form of each call are listed, since which one a C
// library uses depends on its version and the kernel's.
#include "syscall_filter.h"

#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <errno.h>
#include <stddef.h>

#ifndef ZANDREL_SECCOMP
#define ZANDREL_SECCOMP 1
#endif

namespace {

#if defined(__x86_64__)
const uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__mips__) && _MIPS_SIM == _MIPS_SIM_ABI32 && defined(__MIPSEB__)
const uint32_t kArchitecture = AUDIT_ARCH_MIPS;
#elif defined(__mips__) && _MIPS_SIM == _MIPS_SIM_ABI32
const uint32_t kArchitecture = AUDIT_ARCH_MIPSEL;
#else
#define ZANDREL_NO_SYSCALL_TABLE 1
const uint32_t kArchitecture = 0;
#endif

// What the loop, the report rewrite, the messages and the exits call, on
// glibc, musl and uClibc-ng. Anything else, execve, socket, connect,
// ptrace, mprotect among them, fails with EPERM.
const uint16_t kAllowedSyscalls[] = {
#ifndef ZANDREL_NO_SYSCALL_TABLE
    // The datagram: receive, hold, send.
    __NR_recvmsg, __NR_sendmsg,
#ifdef __NR_recvfrom
    __NR_recvfrom, __NR_sendto,
#endif
    __NR_clock_nanosleep,
#ifdef __NR_clock_nanosleep_time64
    __NR_clock_nanosleep_time64,
#endif
    __NR_nanosleep,
    // The clocks, where the vDSO falls back to the call.
    __NR_clock_gettime,
#ifdef __NR_clock_gettime64
    __NR_clock_gettime64,
#endif
    __NR_gettimeofday,
    // The report: open, look, rewrite, cut, close, with signals held.
    __NR_open, __NR_openat, __NR_fstat,
#ifdef __NR_fstat64
    __NR_fstat64,
#endif
#ifdef __NR_newfstatat
    __NR_newfstatat,
#endif
#ifdef __NR_fstatat64
    __NR_fstatat64,
#endif
#ifdef __NR_statx
    __NR_statx,
#endif
    __NR_geteuid, __NR_pwrite64, __NR_write, __NR_writev, __NR_lseek,
#ifdef __NR__llseek
    __NR__llseek,
#endif
    __NR_ftruncate,
#ifdef __NR_ftruncate64
    __NR_ftruncate64,
#endif
    __NR_close, __NR_rt_sigprocmask,
    // A held stop signal is taken when the mask is restored.
    __NR_rt_sigreturn,
#ifdef __NR_sigreturn
    __NR_sigreturn,
#endif
    __NR_restart_syscall, __NR_exit, __NR_exit_group,
#endif
    0,  // never read: keeps the array non-empty without a table
};

}  // namespace

size_t buildSyscallFilter(uint32_t arch, const uint16_t* allowed, size_t count,
                          sock_filter* out, size_t capacity) {
  // Jumps reach at most 255 instructions ahead.
  if (count > 250 || count + 5 > capacity) return 0;
  const auto jump = [](size_t distance) {
    return static_cast<uint8_t>(distance);
  };
  size_t at = 0;
  out[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                       static_cast<uint32_t>(offsetof(seccomp_data, arch)));
  // Another architecture's numbers mean other calls: refuse them all.
  out[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 0, jump(count + 1));
  out[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                       static_cast<uint32_t>(offsetof(seccomp_data, nr)));
  for (size_t i = 0; i < count; ++i)
    out[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
                         static_cast<uint32_t>(allowed[i]), jump(count - i), 0);
  out[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM);
  out[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  return at;
}

uint32_t filterArchitecture() {
  return kArchitecture;
}

const uint16_t* allowedSyscalls(size_t& count) {
  count = kArchitecture == 0
              ? 0
              : sizeof kAllowedSyscalls / sizeof kAllowedSyscalls[0] - 1;
  return kAllowedSyscalls;
}

void installSyscallFilter() {
  size_t count;
  const uint16_t* allowed = allowedSyscalls(count);
  if (!ZANDREL_SECCOMP || count == 0) return;
  sock_filter program[kFilterCapacity];
  sock_fprog filter = {};
  filter.len = static_cast<unsigned short>(buildSyscallFilter(
      kArchitecture, allowed, count, program, kFilterCapacity));
  filter.filter = program;
  // Without no_new_privs an unprivileged process may not install a filter;
  // both fail harmlessly where seccomp is missing.
  if (filter.len == 0 || prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL) != 0)
    return;
  prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0UL, 0UL);
}
