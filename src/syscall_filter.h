// The system calls the echo loop may make, enforced by the kernel once
// start-up is over.
#pragma once

#include <linux/filter.h>

#include <cstddef>
#include <cstdint>

// Room for the allowlist of any architecture and the filter's five fixed
// instructions.
constexpr std::size_t kFilterCapacity = 96;

// Writes a filter that lets the calls numbered in allowed through on arch
// and answers every other call, and every call of another architecture,
// with EPERM; never a kill, so a call a C library makes that the list lacks
// fails softly. Returns the program's length, 0 when it does not fit.
std::size_t buildSyscallFilter(std::uint32_t arch, const std::uint16_t* allowed,
                               std::size_t count, sock_filter* out,
                               std::size_t capacity);

// This build's architecture and its allowlist (every number of the
// architectures built fits 16 bits); count is 0 where the build has no
// table.
std::uint32_t filterArchitecture();
const std::uint16_t* allowedSyscalls(std::size_t& count);

// Installs the filter for the rest of the process's life. Where the kernel
// has no seccomp or refuses it (qemu's user mode does), or the build leaves
// it out, the process goes on without it and nothing is said.
void installSyscallFilter();
