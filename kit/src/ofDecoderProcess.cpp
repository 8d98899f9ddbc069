// The decoder's process: fork, lock-down (descriptors, resource limits, seccomp) and the guarded
// reading of its reply. The child is a fork without exec: it starts at once, and it inherits the
// game's memory but none of its connections, which it closes before it touches the file.
#include "ofDecoderProcess.h"

#include "ofSignals.h"

#include <seccomp.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KIT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIT_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// The child's descriptors: the picture file and the reply pipe; 0 to 2 are /dev/null.
constexpr int childFileFd = 3;
constexpr int childReplyFd = 4;

// How often the parent looks at the child's resident memory while it waits.
constexpr double memoryCheckSeconds = 0.01;

double now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// Total and resident size of a process, in bytes, from /proc/PID/statm.
bool memoryOf(pid_t pid, std::uint64_t& addressSpace, std::uint64_t& resident) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
    std::FILE* file = std::fopen(path, "re");
    if (!file) {
        return false;
    }
    unsigned long long totalPages = 0;
    unsigned long long residentPages = 0;
    const bool read = std::fscanf(file, "%llu %llu", &totalPages, &residentPages) == 2;
    std::fclose(file);
    const auto pageBytes = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    addressSpace = totalPages * pageBytes;
    resident = residentPages * pageBytes;
    return read;
}

void setLimit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    setrlimit(resource, &limit);
}

// The system calls a decoder needs: reading its file, writing its reply, managing its memory and
// ending itself. Everything else fails with EPERM: opening any file, sockets, processes, exec.
void installSyscallFilter() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter) {
        _exit(120);
    }
    for (const int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(write),
                           SCMP_SYS(writev), SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(fcntl), SCMP_SYS(close),
                           SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise),
                           SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(rt_sigreturn),
                           SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction), SCMP_SYS(sigaltstack),
                           SCMP_SYS(futex), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getrlimit),
                           SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(nanosleep),
                           SCMP_SYS(clock_nanosleep), SCMP_SYS(sched_yield), SCMP_SYS(getrandom),
                           SCMP_SYS(restart_syscall)}) {
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
    }
    // Memory, but never executable memory.
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mprotect), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    // fstat on a descriptor, which the C library makes with an empty path; no path lookups.
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(newfstatat), 1,
                     SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
    // Reading its own limits, never raising them.
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, SCMP_A2(SCMP_CMP_EQ, 0));
    // abort() signals itself; no other process can be signalled.
    const auto self = static_cast<scmp_datum_t>(getpid());
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_EQ, self));
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, self));
    const int loaded = seccomp_load(filter);
    seccomp_release(filter);
    if (loaded != 0) {
        _exit(121);
    }
}

// In the child: from here on it holds only /dev/null, the file and the reply pipe, cannot grow
// past its limits, dies with the game, and can make no system call a decoder does not need.
void lockDown(int fileFd, int replyFd, pid_t parent, std::uint64_t addressSpaceSoft,
              std::uint64_t addressSpaceHard, double cpuSeconds) {
    ofResetTerminationSignals();
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(122);
    }

    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int file = fcntl(fileFd, F_DUPFD, 100);
    const int reply = fcntl(replyFd, F_DUPFD, 100);
    if (nullFd < 0 || file < 0 || reply < 0 || dup2(nullFd, 0) < 0 || dup2(nullFd, 1) < 0 ||
        dup2(nullFd, 2) < 0 || dup2(file, childFileFd) < 0 || dup2(reply, childReplyFd) < 0 ||
        close_range(childReplyFd + 1, ~0U, 0) != 0) {
        _exit(123);
    }

    setLimit(RLIMIT_CORE, 0, 0);
    setLimit(RLIMIT_FSIZE, 0, 0);
    setLimit(RLIMIT_NOFILE, childReplyFd + 1, childReplyFd + 1);
    const auto cpu = static_cast<rlim_t>(std::ceil(cpuSeconds));
    setLimit(RLIMIT_CPU, cpu, cpu + 1);
#ifndef KIT_ADDRESS_SANITIZER
    // AddressSanitizer reserves terabytes of address space; there the parent's watch on resident
    // memory is the limit.
    setLimit(RLIMIT_AS, addressSpaceSoft, addressSpaceHard);
#else
    (void)addressSpaceSoft;
    (void)addressSpaceHard;
#endif
    installSyscallFilter();
}

}  // namespace

ofDecoderProcess::ofDecoderProcess(int fileFd, const Work& work, ofDecoderBudget initial, ofDecoderBudget ceiling)
    : budget(initial), ceiling(ceiling) {
    if (!memoryOf(getpid(), baseAddressSpace, baseResident)) {
        return;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    // libseccomp learns what the kernel offers once, here, rather than in every child.
    static const unsigned seccompApiLevel = seccomp_api_get();
    (void)seccompApiLevel;
    const pid_t parent = getpid();
    startTime = now();
    child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        lockDown(fileFd, pipeFds[1], parent, baseAddressSpace + initial.bytes, baseAddressSpace + ceiling.bytes,
                 ceiling.seconds);
        _exit(work(childFileFd, childReplyFd));
    }
    close(pipeFds[1]);
    if (child < 0) {
        close(pipeFds[0]);
        return;
    }
    replyFd = pipeFds[0];
    lastMemoryCheck = startTime;
}

ofDecoderProcess::~ofDecoderProcess() { kill(); }

void ofDecoderProcess::kill() {
    if (replyFd >= 0) {
        close(replyFd);
        replyFd = -1;
    }
    if (child > 0) {
        ::kill(child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        child = -1;
    }
}

void ofDecoderProcess::growBudget(ofDecoderBudget grown) {
    budget.seconds = std::min(std::max(budget.seconds, grown.seconds), ceiling.seconds);
    budget.bytes = std::min(std::max(budget.bytes, grown.bytes), ceiling.bytes);
#ifndef KIT_ADDRESS_SANITIZER
    if (child > 0) {
        const rlimit limit{baseAddressSpace + budget.bytes, baseAddressSpace + ceiling.bytes};
        prlimit(child, RLIMIT_AS, &limit, nullptr);
    }
#endif
}

bool ofDecoderProcess::withinMemoryBudget() {
    const double time = now();
    if (time - lastMemoryCheck < memoryCheckSeconds) {
        return true;
    }
    lastMemoryCheck = time;
    std::uint64_t addressSpace = 0;
    std::uint64_t resident = 0;
    // A child that is already gone has no memory to check.
    return !memoryOf(child, addressSpace, resident) || resident <= baseResident + budget.bytes;
}

bool ofDecoderProcess::read(void* buffer, std::size_t size) {
    auto* target = static_cast<unsigned char*>(buffer);
    while (size > 0 && replyFd >= 0) {
        const double remaining = startTime + budget.seconds - now();
        if (remaining <= 0 || ofTerminationPending() || !withinMemoryBudget()) {
            break;
        }
        pollfd reply{replyFd, POLLIN, 0};
        const int waitMs = static_cast<int>(std::ceil(std::min(remaining, memoryCheckSeconds) * 1000));
        const int ready = poll(&reply, 1, waitMs);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t got = ::read(replyFd, target, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;  // the child ended its reply early, or died
        }
        target += got;
        size -= static_cast<std::size_t>(got);
    }
    if (size > 0) {
        kill();
        return false;
    }
    return true;
}

bool ofDecoderProcess::finishedCleanly() {
    unsigned char extra = 0;
    // The reply must end here: one more byte means a reply longer than it said.
    while (replyFd >= 0) {
        const double remaining = startTime + budget.seconds - now();
        if (remaining <= 0 || ofTerminationPending()) {
            kill();
            return false;
        }
        pollfd reply{replyFd, POLLIN, 0};
        const int waitMs = static_cast<int>(std::ceil(std::min(remaining, memoryCheckSeconds) * 1000));
        if (poll(&reply, 1, waitMs) <= 0) {
            continue;
        }
        const ssize_t got = ::read(replyFd, &extra, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 0) {
            kill();
            return false;
        }
        close(replyFd);
        replyFd = -1;
    }
    if (child <= 0) {
        return false;
    }
    // The reply is closed; the child is about to exit, and gets a moment to do it.
    int status = 0;
    for (;;) {
        const pid_t reaped = waitpid(child, &status, WNOHANG);
        if (reaped == child) {
            child = -1;
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (reaped < 0 && errno == ECHILD) {
            child = -1;  // SIGCHLD is ignored, so the system reaped it: the reply alone counts
            return true;
        }
        if (startTime + budget.seconds - now() <= 0 || ofTerminationPending()) {
            kill();
            return false;
        }
        const timespec pause{0, 200000};
        nanosleep(&pause, nullptr);
    }
}
