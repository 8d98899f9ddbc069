// Reading a process's size from its /proc/PID/statm.
#include "shared/ofProcessMemory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A process's total and resident size from the start of its /proc/PID/statm, in pages.
bool parseStatm(const char* text, std::uint64_t& addressSpace, std::uint64_t& resident) {
    char* end = nullptr;
    const unsigned long long totalPages = std::strtoull(text, &end, 10);
    // The text starts like "5000 1200 ...": the first number needs at least one digit and a space
    // right after it. On failure both outputs keep their old values.
    if (end == text || *end != ' ') {
        return false;
    }
    const char* next = end + 1;
    const unsigned long long residentPages = std::strtoull(next, &end, 10);
    if (end == next) {
        return false;
    }
    // The counts are in pages: with pages of 4096 bytes, 1200 resident pages become 4915200 bytes.
    const auto pageBytes = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    addressSpace = totalPages * pageBytes;
    resident = residentPages * pageBytes;
    return true;
}

}  // namespace

int ofOpenProcessMemory(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
    // The caller owns the descriptor and closes it; O_CLOEXEC keeps it out of programs started by
    // exec.
    return open(path, O_RDONLY | O_CLOEXEC);
}

bool ofReadProcessMemory(int statmFd, std::uint64_t& addressSpace, std::uint64_t& resident) {
    char text[128];
    ssize_t got = 0;
    do {
        // Reading at offset 0 leaves the file position alone, so the same descriptor gives current
        // figures at each call. One byte of the buffer stays free for the terminator that strtoull
        // needs.
        got = pread(statmFd, text, sizeof text - 1, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return false;  // the process is gone
    }
    text[got] = '\0';
    return parseStatm(text, addressSpace, resident);
}

bool ofProcessMemoryOf(pid_t pid, std::uint64_t& addressSpace, std::uint64_t& resident) {
    const int fd = ofOpenProcessMemory(pid);
    if (fd < 0) {
        return false;
    }
    const bool read = ofReadProcessMemory(fd, addressSpace, resident);
    close(fd);
    return read;
}
