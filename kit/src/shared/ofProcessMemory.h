// A process's total and resident size, from /proc/PID/statm: read by the game for the decoders'
// budgets and by the zygote for its own size before its lock-down.
#pragma once

#include <cstdint>

#include <sys/types.h>

// The process's statm, opened for reading again and again; -1 when it cannot be.
int ofOpenProcessMemory(pid_t pid);
// Total and resident size in bytes from an open statm; false once the process is gone.
bool ofReadProcessMemory(int statmFd, std::uint64_t& addressSpace, std::uint64_t& resident);
// The same for a process by its pid, opened and closed for this one reading.
bool ofProcessMemoryOf(pid_t pid, std::uint64_t& addressSpace, std::uint64_t& resident);
