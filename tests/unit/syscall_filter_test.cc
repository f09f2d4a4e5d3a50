// SPDX-License-Identifier: ISC
// The allowlist program, run by a small classic-BPF interpreter over the
// data the kernel hands a seccomp filter.
#include "syscall_filter.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// The filter's own declarations are the kernel's, byte for byte.
static_assert(sizeof(FilterInstruction) == sizeof(sock_filter), "size");
static_assert(offsetof(FilterInstruction, operand) == offsetof(sock_filter, k),
              "operand");
static_assert(offsetof(FilterProgram, instructions) ==
                  offsetof(sock_fprog, filter),
              "program");

// What the program answers for one call: only the loads, jumps and returns
// that a seccomp filter may use here, and a failure for anything else.
std::uint32_t runFilter(const FilterInstruction* program, std::size_t length,
                        const seccomp_data& call) {
  std::uint32_t accumulator = 0;
  for (std::size_t pc = 0; pc < length; ++pc) {
    const FilterInstruction& op = program[pc];
    if (op.code == (BPF_LD | BPF_W | BPF_ABS)) {
      EXPECT_LE(op.operand + 4, sizeof call);
      std::memcpy(&accumulator,
                  reinterpret_cast<const char*>(&call) + op.operand, 4);
    } else if (op.code == (BPF_JMP | BPF_JEQ | BPF_K)) {
      pc += accumulator == op.operand ? op.jumpIfTrue : op.jumpIfFalse;
    } else if (op.code == (BPF_RET | BPF_K)) {
      return op.operand;
    } else {
      ADD_FAILURE() << "unexpected instruction " << op.code;
      return 0;
    }
  }
  ADD_FAILURE() << "ran off the end";
  return 0;
}

const std::uint32_t kRefused = SECCOMP_RET_ERRNO | EPERM;

seccomp_data callOf(std::uint32_t arch, int number) {
  seccomp_data call = {};
  call.arch = arch;
  call.nr = number;
  return call;
}

TEST(SyscallFilter, AllowsListedCallsAndRefusesTheRestWithEperm) {
  const std::uint16_t allowed[] = {3, 17, 200};
  FilterInstruction program[kFilterCapacity];
  const std::size_t length =
      buildSyscallFilter(AUDIT_ARCH_MIPS, allowed, 3, program, kFilterCapacity);
  ASSERT_EQ(length, 8u);
  for (int number : {3, 17, 200})
    EXPECT_EQ(runFilter(program, length, callOf(AUDIT_ARCH_MIPS, number)),
              SECCOMP_RET_ALLOW)
        << number;
  for (int number : {0, 4, 199, 201, 0x40000000 | 3})
    EXPECT_EQ(runFilter(program, length, callOf(AUDIT_ARCH_MIPS, number)),
              kRefused)
        << number;
  // The same number on another architecture is another call.
  EXPECT_EQ(runFilter(program, length, callOf(AUDIT_ARCH_X86_64, 17)),
            kRefused);
}

TEST(SyscallFilter, EmptyListRefusesEverything) {
  FilterInstruction program[kFilterCapacity];
  const std::size_t length =
      buildSyscallFilter(AUDIT_ARCH_X86_64, nullptr, 0, program, 5);
  ASSERT_EQ(length, 5u);
  EXPECT_EQ(runFilter(program, length, callOf(AUDIT_ARCH_X86_64, 0)), kRefused);
}

TEST(SyscallFilter, ProgramThatDoesNotFitIsNotBuilt) {
  std::vector<std::uint16_t> allowed(300, 1);
  std::vector<FilterInstruction> program(400);
  EXPECT_EQ(buildSyscallFilter(AUDIT_ARCH_X86_64, allowed.data(), 4,
                               program.data(), 8),
            0u);
  // Jumps reach 255 instructions at most.
  EXPECT_EQ(buildSyscallFilter(AUDIT_ARCH_X86_64, allowed.data(), 300,
                               program.data(), program.size()),
            0u);
}

seccomp_data callWith(std::uint32_t arch, int number,
                      std::initializer_list<std::uint64_t> arguments) {
  seccomp_data call = callOf(arch, number);
  std::size_t i = 0;
  for (std::uint64_t argument : arguments) call.args[i++] = argument;
  return call;
}

// The program's answer for a call with the given arguments.
struct Filter {
  const FilterInstruction* program;
  std::size_t length;
  std::uint32_t arch;
  std::uint32_t operator()(int number,
                           std::initializer_list<std::uint64_t> arguments) {
    return runFilter(program, length, callWith(arch, number, arguments));
  }
};

// A checked call passes only with every checked argument as given; the
// others are not looked at, and an unchecked call is unaffected.
TEST(SyscallFilter, ChecksTheArgumentsOfACheckedCall) {
  const std::uint16_t allowed[] = {3};
  const CheckedCall checked[] = {{40, 2, {1234, 6, 0}}, {41, 1, {6, 0, 0}}};
  FilterInstruction program[kFilterCapacity];
  const std::size_t length = buildSyscallFilter(
      AUDIT_ARCH_X86_64, allowed, 1, checked, 2, program, kFilterCapacity);
  ASSERT_EQ(length, 5u + 1 + 6 + 4);
  Filter answer = {program, length, AUDIT_ARCH_X86_64};
  EXPECT_EQ(answer(40, {1234, 6, 99}), SECCOMP_RET_ALLOW);
  EXPECT_EQ(answer(40, {1235, 6}), kRefused);
  EXPECT_EQ(answer(40, {1234, 9}), kRefused);
  EXPECT_EQ(answer(40, {6, 1234}), kRefused);
  EXPECT_EQ(answer(41, {6}), SECCOMP_RET_ALLOW);
  EXPECT_EQ(answer(41, {11}), kRefused);
  EXPECT_EQ(answer(3, {77}), SECCOMP_RET_ALLOW);
  EXPECT_EQ(answer(42, {1234, 6}), kRefused);
  EXPECT_EQ(
      runFilter(program, length, callWith(AUDIT_ARCH_MIPS, 40, {1234, 6})),
      kRefused);
}

// This build's own table: the loop's calls pass, the attacker's favourites
// do not.
// This build's own table, as the responder installs it: the loop's calls
// pass, the attacker's favourites do not, and abort() may raise SIGABRT at
// the process itself, by either call, and put that signal's action back,
// with no other signal and at no other process.
TEST(SyscallFilter, ThisBuildsTable) {
  std::size_t count;
  const std::uint16_t* allowed = allowedSyscalls(count);
  const std::uint32_t arch = filterArchitecture();
  if (count == 0) GTEST_SKIP() << "no table for this architecture";
  CheckedCall checked[kMaxCheckedCalls];
  const std::size_t checkedCount = abortSyscalls(4321, checked);
  FilterInstruction program[kFilterCapacity];
  const std::size_t length = buildSyscallFilter(
      arch, allowed, count, checked, checkedCount, program, kFilterCapacity);
  ASSERT_NE(length, 0u);
  Filter answer = {program, length, arch};
  for (int number : {SYS_recvmsg, SYS_sendmsg, SYS_clock_nanosleep, SYS_openat,
                     SYS_readlinkat, SYS_pwrite64, SYS_close, SYS_exit_group,
                     SYS_getpid, SYS_gettid})
    EXPECT_EQ(answer(number, {}), SECCOMP_RET_ALLOW) << number;
  for (int number :
       {SYS_execve, SYS_socket, SYS_connect, SYS_ptrace, SYS_mprotect, SYS_mmap,
        SYS_prctl, SYS_setuid, SYS_kill, SYS_tgkill, SYS_rt_sigaction})
    EXPECT_EQ(answer(number, {}), kRefused) << number;
  EXPECT_EQ(answer(SYS_tgkill, {4321, 4321, SIGABRT}), SECCOMP_RET_ALLOW);
  EXPECT_EQ(answer(SYS_tkill, {4321, SIGABRT}), SECCOMP_RET_ALLOW);
  EXPECT_EQ(answer(SYS_rt_sigaction, {SIGABRT}), SECCOMP_RET_ALLOW);
  EXPECT_EQ(answer(SYS_tgkill, {1, 1, SIGABRT}), kRefused);
  EXPECT_EQ(answer(SYS_tgkill, {4321, 4322, SIGABRT}), kRefused);
  EXPECT_EQ(answer(SYS_tgkill, {4321, 4321, SIGKILL}), kRefused);
  EXPECT_EQ(answer(SYS_tkill, {1, SIGABRT}), kRefused);
  EXPECT_EQ(answer(SYS_tkill, {4321, SIGTERM}), kRefused);
  EXPECT_EQ(answer(SYS_rt_sigaction, {SIGSEGV}), kRefused);
  EXPECT_EQ(answer(SYS_kill, {4321, SIGABRT}), kRefused);
}

}  // namespace
