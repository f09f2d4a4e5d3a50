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
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "syscall_refused.h"
#include "zandrel_families.h"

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

// A call by its name in a table: where the table has no such call, a number
// that no architecture uses, so that the filter must refuse it.
int numberIn(const SyscallTable& table, const char* name) {
  for (std::size_t i = 0; i < table.count; ++i)
    if (std::strcmp(table.names[i], name) == 0) return table.numbers[i];
  return 0xffff;
}

struct RefusedCall {
  const char* name;
  int number;
};
#define ZANDREL_REFUSED(name, number) {#name, number},
const RefusedCall kRefusedX86_64[] = {ZANDREL_REFUSED_X86_64(ZANDREL_REFUSED)};
const RefusedCall kRefusedMIPS_O32[] = {
    ZANDREL_REFUSED_MIPS_O32(ZANDREL_REFUSED)};
const RefusedCall kRefusedARM_EABI[] = {
    ZANDREL_REFUSED_ARM_EABI(ZANDREL_REFUSED)};
const RefusedCall kRefusedGENERIC[] = {
    ZANDREL_REFUSED_GENERIC(ZANDREL_REFUSED)};
#undef ZANDREL_REFUSED

// Each family of targets/families.ini with the calls its numbering must
// refuse; its audit value is checked against its own kernel headers
// (tests/syscall_numbers.sh).
struct ArchitectureCase {
  const char* name;
  const RefusedCall* refused;
  std::size_t refusedCount;
};
template <std::size_t count>
constexpr ArchitectureCase caseOf(const char* name,
                                  const RefusedCall (&refused)[count]) {
  return {name, refused, count};
}
#define ZANDREL_CASE(family, audit, numbering, bits, big) \
  caseOf(#family, kRefused##numbering),
const ArchitectureCase kArchitectures[] = {ZANDREL_FAMILIES(ZANDREL_CASE)};
#undef ZANDREL_CASE

const SyscallTable* tableFor(const char* name) {
  std::size_t count;
  const SyscallTable* tables = syscallTables(count);
  for (std::size_t i = 0; i < count; ++i)
    if (std::strcmp(tables[i].architectureName, name) == 0) return &tables[i];
  return nullptr;
}

// Each architecture's table, whatever this build's: the calls the loop makes
// in every C library's form pass, the attacker's favourites do not, and
// neither passes under another architecture's audit value.
TEST(SyscallFilter, EveryArchitecturesTable) {
  const char* const kLoopCalls[] = {
      "recvmsg", "sendmsg", "clock_nanosleep", "clock_gettime", "openat",
      "pwrite64", "write", "close", "fcntl", "rt_sigprocmask", "rt_sigreturn",
      "exit_group",
      // The reflector's reads of the clock's state.
      "adjtimex", "clock_adjtime"};
  std::size_t tableCount;
  syscallTables(tableCount);
  ASSERT_EQ(tableCount, std::size(kArchitectures));
  for (const ArchitectureCase& architecture : kArchitectures) {
    SCOPED_TRACE(architecture.name);
    const SyscallTable* table = tableFor(architecture.name);
    ASSERT_NE(table, nullptr);
    FilterInstruction program[kFilterCapacity];
    const std::size_t length = buildSyscallFilter(
        table->arch, table->numbers, table->count, program, kFilterCapacity);
    ASSERT_EQ(length, table->count + 5);
    for (std::size_t i = 0; i < table->count; ++i)
      EXPECT_EQ(
          runFilter(program, length, callOf(table->arch, table->numbers[i])),
          SECCOMP_RET_ALLOW)
          << table->names[i];
    for (const char* name : kLoopCalls)
      EXPECT_NE(numberIn(*table, name), 0xffff) << name;
    const std::uint32_t other = table->arch == AUDIT_ARCH_X86_64
                                    ? AUDIT_ARCH_AARCH64
                                    : AUDIT_ARCH_X86_64;
    EXPECT_EQ(
        runFilter(program, length, callOf(other, numberIn(*table, "write"))),
        kRefused);
    for (std::size_t i = 0; i < architecture.refusedCount; ++i)
      EXPECT_EQ(runFilter(program, length,
                          callOf(table->arch, architecture.refused[i].number)),
                kRefused)
          << architecture.refused[i].name;
  }
}

// The architectures name some calls apart (the 64-bit time, offset and stat
// forms, geteuid32, the older signal return, ppoll where poll is missing):
// folded to one name each, every table allows the same calls, so that a
// call added to one is added to all.
const char* foldedName(const char* name) {
  static const char* const kForms[][2] = {
      {"clock_nanosleep_time64", "clock_nanosleep"},
      {"clock_gettime64", "clock_gettime"},
      {"clock_adjtime64", "clock_adjtime"},
      {"open", "openat"},
      {"fstat64", "fstat"},
      {"newfstatat", "fstat"},
      {"fstatat64", "fstat"},
      {"statx", "fstat"},
      {"geteuid32", "geteuid"},
      {"_llseek", "lseek"},
      {"ftruncate64", "ftruncate"},
      {"fcntl64", "fcntl"},
      {"sigreturn", "rt_sigreturn"},
      {"ppoll", "poll"},
  };
  for (const auto& form : kForms)
    if (std::strcmp(form[0], name) == 0) return form[1];
  return name;
}

std::set<std::string> foldedNames(const SyscallTable& table) {
  std::set<std::string> names;
  for (std::size_t i = 0; i < table.count; ++i)
    names.insert(foldedName(table.names[i]));
  return names;
}

TEST(SyscallFilter, EveryTableAllowsTheSameCalls) {
  std::size_t count;
  const SyscallTable* tables = syscallTables(count);
  ASSERT_GT(count, 1u);
  const std::set<std::string> first = foldedNames(tables[0]);
  for (std::size_t i = 1; i < count; ++i)
    EXPECT_EQ(foldedNames(tables[i]), first) << tables[i].architectureName;
  // Each table names a call once.
  for (std::size_t i = 0; i < count; ++i) {
    std::set<std::string> names(tables[i].names,
                                tables[i].names + tables[i].count);
    EXPECT_EQ(names.size(), tables[i].count) << tables[i].architectureName;
  }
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

// Each architecture's abort calls, as the responder installs them there:
// SIGABRT at the process itself passes by either call, and so does putting
// that signal's action back; another signal or process does not, and the
// same calls without the filter's checks are not in the plain list.
TEST(SyscallFilter, EveryArchitecturesAbortCalls) {
  std::size_t tableCount;
  const SyscallTable* tables = syscallTables(tableCount);
  for (std::size_t t = 0; t < tableCount; ++t) {
    const SyscallTable& table = tables[t];
    SCOPED_TRACE(table.architectureName);
    for (std::uint16_t number :
         {table.abort.tgkill, table.abort.tkill, table.abort.rtSigaction})
      for (std::size_t i = 0; i < table.count; ++i)
        EXPECT_NE(table.numbers[i], number) << table.names[i];
    CheckedCall checked[kMaxCheckedCalls];
    const std::size_t checkedCount = abortSyscalls(table, 4321, checked);
    FilterInstruction program[kFilterCapacity];
    const std::size_t length =
        buildSyscallFilter(table.arch, table.numbers, table.count, checked,
                           checkedCount, program, kFilterCapacity);
    ASSERT_NE(length, 0u);
    Filter answer = {program, length, table.arch};
    EXPECT_EQ(answer(table.abort.tgkill, {4321, 4321, SIGABRT}),
              SECCOMP_RET_ALLOW);
    EXPECT_EQ(answer(table.abort.tkill, {4321, SIGABRT}), SECCOMP_RET_ALLOW);
    EXPECT_EQ(answer(table.abort.rtSigaction, {SIGABRT}), SECCOMP_RET_ALLOW);
    EXPECT_EQ(answer(table.abort.tgkill, {1, 1, SIGABRT}), kRefused);
    EXPECT_EQ(answer(table.abort.tkill, {4321, SIGKILL}), kRefused);
    EXPECT_EQ(answer(table.abort.rtSigaction, {SIGSEGV}), kRefused);
  }
}

}  // namespace
