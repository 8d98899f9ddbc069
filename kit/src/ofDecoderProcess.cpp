// The decoder's process: fork, lock-down (descriptors, resource limits, seccomp), the loop that
// serves requests, and the guarded reading of each reply. The child is a fork without exec: it
// starts at once and inherits the game's memory, but none of its connections, which it closes
// before it touches a file. It lives on from one request to the next while they go well, since a
// fork costs about as much as decoding a sprite.
#include "ofDecoderProcess.h"

#include "ofSignals.h"

#include <seccomp.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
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

// The child's descriptors: 0 to 2 are /dev/null, 3 its socket to the game, 4 the file it was
// handed, while it has one.
constexpr int childSocketFd = 3;
constexpr int childFileLimit = 5;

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
// ending itself. Everything else fails with EPERM: opening or looking up any file (a path of any
// kind, so no stat either: the game tells the decoder its file's size), sockets, processes,
// signals to anyone, exec. Calls that take commands are allowed for the harmless commands alone.
// Compiled once, in the game, so that each child only installs it.
const std::vector<sock_filter>& syscallFilter() {
    static const std::vector<sock_filter> program = [] {
        std::vector<sock_filter> compiled;
        scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
        if (!filter) {
            return compiled;
        }
        // On descriptors it holds: the file, its socket and /dev/null.
        for (const int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(write), SCMP_SYS(writev),
                               SCMP_SYS(lseek), SCMP_SYS(close)}) {
            seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
        }
        // Memory it maps, moves and returns; its own signal handling; locks between its own threads;
        // the time; randomness (the C++ library seeds hashes with it); its own end.
        for (const int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(exit), SCMP_SYS(exit_group),
                               SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
                               SCMP_SYS(sigaltstack), SCMP_SYS(futex), SCMP_SYS(getpid), SCMP_SYS(gettid),
                               SCMP_SYS(getrlimit), SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday),
                               SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(sched_yield),
                               SCMP_SYS(getrandom), SCMP_SYS(restart_syscall)}) {
            seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
        }
        // Files arrive through its socket only.
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(recvmsg), 1, SCMP_A0(SCMP_CMP_EQ, childSocketFd));
        // Memory, but never executable memory (mremap keeps a mapping's protection).
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mprotect), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
        // fcntl only asks: the C library reads a descriptor's flags when it wraps it in a stream. No
        // command that changes anything: F_SETOWN, F_SETSIG and O_ASYNC would have the kernel signal
        // any process at each event on the socket, F_SETLEASE and F_NOTIFY do the same through the
        // file, and locks would stall the file's writers.
        for (const scmp_datum_t command : {F_GETFD, F_GETFL}) {
            seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1, SCMP_A1(SCMP_CMP_EQ, command));
        }
        // madvise for advice that frees memory or hints at its use, as the C library's allocator and
        // the decoders give; never MADV_HWPOISON or MADV_SOFT_OFFLINE (pages taken from the machine),
        // MADV_REMOVE (holes punched in a file), MADV_MERGEABLE (pages shared with other processes).
        for (const scmp_datum_t advice : {MADV_NORMAL, MADV_RANDOM, MADV_SEQUENTIAL, MADV_WILLNEED, MADV_DONTNEED, MADV_FREE,
                                 MADV_HUGEPAGE, MADV_NOHUGEPAGE, MADV_DONTDUMP}) {
            seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(madvise), 1, SCMP_A2(SCMP_CMP_EQ, advice));
        }
        // Reading its own limits (getrlimit is prlimit64 on itself), never another's, never raising.
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0));
        // The filter is exported through a memory file and read back as the kernel takes it.
        const int memory = memfd_create("decoder-filter", MFD_CLOEXEC);
        if (memory >= 0 && seccomp_export_bpf(filter, memory) == 0) {
            const off_t bytes = lseek(memory, 0, SEEK_CUR);
            compiled.resize(static_cast<std::size_t>(bytes) / sizeof(sock_filter));
            const auto wanted = static_cast<ssize_t>(compiled.size() * sizeof(sock_filter));
            if (bytes <= 0 || pread(memory, compiled.data(), static_cast<std::size_t>(wanted), 0) != wanted) {
                compiled.clear();
            }
        }
        if (memory >= 0) {
            close(memory);
        }
        seccomp_release(filter);
        return compiled;
    }();
    return program;
}

void installSyscallFilter(const std::vector<sock_filter>& program) {
    sock_fprog filter{static_cast<unsigned short>(program.size()), const_cast<sock_filter*>(program.data())};
    if (program.empty() || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        _exit(121);
    }
}

// In the child: from here on it holds only /dev/null and its socket, cannot grow past its limits,
// dies with the game, and can make no system call a decoder does not need.
void lockDown(int socketFd, pid_t parent, const std::vector<sock_filter>& filter, std::uint64_t addressSpace) {
    ofResetTerminationSignals();
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(122);
    }

    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int socket = fcntl(socketFd, F_DUPFD, 100);
    if (nullFd < 0 || socket < 0 || dup2(nullFd, 0) < 0 || dup2(nullFd, 1) < 0 || dup2(nullFd, 2) < 0 ||
        dup2(socket, childSocketFd) < 0 || close_range(childSocketFd + 1, ~0U, 0) != 0) {
        _exit(123);
    }

    setLimit(RLIMIT_CORE, 0, 0);
    setLimit(RLIMIT_FSIZE, 0, 0);
    setLimit(RLIMIT_NOFILE, childFileLimit, childFileLimit);
#ifndef KIT_ADDRESS_SANITIZER
    // The game lowers the soft limit to each request's budget. AddressSanitizer reserves terabytes
    // of address space; there the game's watch on resident memory is the limit.
    setLimit(RLIMIT_AS, addressSpace, addressSpace);
#else
    (void)addressSpace;
#endif
    installSyscallFilter(filter);
}

// A request and one descriptor, as SCM_RIGHTS carries it.
struct DescriptorMessage {
    explicit DescriptorMessage(ofDecoderRequest& request) : data{&request, sizeof request} {
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;

    iovec data;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
};

// The next file the game hands over, or -1 when the game has gone.
int receiveFile(int socketFd, ofDecoderRequest& request) {
    DescriptorMessage message(request);
    ssize_t got = 0;
    do {
        got = recvmsg(socketFd, &message.header, 0);
    } while (got < 0 && errno == EINTR);
    const cmsghdr* control = CMSG_FIRSTHDR(&message.header);
    if (got != sizeof request || !control || control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_RIGHTS) {
        return -1;
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(control), sizeof fd);
    return fd;
}

bool sendFile(int socketFd, int fileFd, ofDecoderRequest request) {
    DescriptorMessage message(request);
    cmsghdr* control = CMSG_FIRSTHDR(&message.header);
    control->cmsg_level = SOL_SOCKET;
    control->cmsg_type = SCM_RIGHTS;
    control->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(control), &fileFd, sizeof fileFd);
    ssize_t sent = 0;
    do {
        sent = sendmsg(socketFd, &message.header, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == sizeof request;
}

[[noreturn]] void serve(const ofDecoderProcess::Work& work) {
    for (;;) {
        ofDecoderRequest request;
        const int fileFd = receiveFile(childSocketFd, request);
        if (fileFd < 0) {
            _exit(0);
        }
        ofDecoderMessage end;
        end.kind = ofDecoderEndKind;
        end.values[0] = static_cast<std::uint32_t>(work(fileFd, request, childSocketFd));
        close(fileFd);
        if (write(childSocketFd, &end, sizeof end) != static_cast<ssize_t>(sizeof end)) {
            _exit(124);
        }
    }
}

}  // namespace

ofDecoderProcess::ofDecoderProcess(const Work& work, ofDecoderBudget ceiling) : ceiling(ceiling) {
    std::uint64_t addressSpace = 0;
    std::uint64_t resident = 0;
    int sockets[2];
    if (!memoryOf(getpid(), addressSpace, resident) ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        return;
    }
    const std::vector<sock_filter>& filter = syscallFilter();
    const pid_t parent = getpid();
    child = fork();
    if (child == 0) {
        close(sockets[0]);
        lockDown(sockets[1], parent, filter, addressSpace + ceiling.bytes);
        serve(work);
    }
    close(sockets[1]);
    if (child < 0) {
        close(sockets[0]);
        return;
    }
    socketFd = sockets[0];
}

bool ofDecoderProcess::begin(int fileFd, const ofDecoderRequest& request, ofDecoderBudget initial) {
    if (child <= 0 || !memoryOf(child, baseAddressSpace, baseResident)) {
        kill();
        return false;
    }
    startTime = now();
    lastMemoryCheck = startTime;
    budget = {std::min(initial.seconds, ceiling.seconds), std::min(initial.bytes, ceiling.bytes)};
    applyMemoryBudget();
    if (!sendFile(socketFd, fileFd, request)) {
        kill();
        return false;
    }
    return true;
}

ofDecoderProcess::~ofDecoderProcess() { kill(); }

void ofDecoderProcess::kill() {
    if (socketFd >= 0) {
        close(socketFd);
        socketFd = -1;
    }
    if (child > 0) {
        ::kill(child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        child = -1;
    }
}

void ofDecoderProcess::applyMemoryBudget() {
#ifndef KIT_ADDRESS_SANITIZER
    rlimit limit{};
    if (child > 0 && prlimit(child, RLIMIT_AS, nullptr, &limit) == 0) {
        limit.rlim_cur = std::min<rlim_t>(baseAddressSpace + budget.bytes, limit.rlim_max);
        prlimit(child, RLIMIT_AS, &limit, nullptr);
    }
#endif
}

void ofDecoderProcess::growBudget(ofDecoderBudget grown) {
    budget.seconds = std::min(std::max(budget.seconds, grown.seconds), ceiling.seconds);
    budget.bytes = std::min(std::max(budget.bytes, grown.bytes), ceiling.bytes);
    applyMemoryBudget();
    const char granted = 1;
    if (child > 0 && send(socketFd, &granted, 1, MSG_NOSIGNAL) != 1) {
        kill();
    }
}

bool ofDecoderProcess::awaitBudget(int replyFd) {
    char granted = 0;
    ssize_t got = 0;
    do {
        got = ::read(replyFd, &granted, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1;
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

bool ofDecoderProcess::waitUntilReadable(int fd) {
    for (;;) {
        const double remaining = startTime + budget.seconds - now();
        if (remaining <= 0 || ofTerminationPending() || !withinMemoryBudget()) {
            return false;
        }
        pollfd ready{fd, POLLIN, 0};
        const int waitMs = static_cast<int>(std::ceil(std::min(remaining, memoryCheckSeconds) * 1000));
        const int count = poll(&ready, 1, waitMs);
        if (count > 0) {
            return true;
        }
        if (count < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool ofDecoderProcess::read(void* buffer, std::size_t size) {
    auto* target = static_cast<unsigned char*>(buffer);
    while (size > 0 && socketFd >= 0 && waitUntilReadable(socketFd)) {
        const ssize_t got = ::read(socketFd, target, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;  // the process ended its reply early, or died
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

