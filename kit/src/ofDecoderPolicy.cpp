// The decoder's lock-down, run in the decoder as it starts: the descriptors it keeps, its resource
// limits and its seccomp filter. Each rule of the filter says why it is there.
#include "ofDecoderPolicy.h"

#include "ofSignals.h"

#include <seccomp.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KIT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIT_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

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
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(recvmsg), 1, SCMP_A0(SCMP_CMP_EQ, ofDecoderSocketFd));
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

}  // namespace

void ofPrepareDecoderPolicy() { syscallFilter(); }

namespace {

// Signals at their default and unblocked, death with the game, /dev/null as 0 to 2 and keptFd as
// fd; every other descriptor closed; no files written, no core dumps.
void keepOnly(int keptFd, int fd, pid_t game) {
    ofResetTerminationSignals();
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != game) {
        _exit(122);
    }
    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int kept = fcntl(keptFd, F_DUPFD, 100);
    if (nullFd < 0 || kept < 0 || dup2(nullFd, 0) < 0 || dup2(nullFd, 1) < 0 || dup2(nullFd, 2) < 0 ||
        dup2(kept, fd) < 0 || close_range(fd + 1, ~0U, 0) != 0) {
        _exit(123);
    }
    setLimit(RLIMIT_CORE, 0, 0);
    setLimit(RLIMIT_FSIZE, 0, 0);
}

}  // namespace

void ofZygoteLockDown(int controlFd, pid_t game) { keepOnly(controlFd, ofZygoteControlFd, game); }

void ofDecoderLockDown(int socketFd, pid_t parent, std::uint64_t addressSpace) {
    keepOnly(socketFd, ofDecoderSocketFd, parent);
    setLimit(RLIMIT_NOFILE, ofDecoderFileLimit, ofDecoderFileLimit);
#ifndef KIT_ADDRESS_SANITIZER
    // The game lowers the soft limit to each request's budget. AddressSanitizer reserves terabytes
    // of address space; there the game's watch on resident memory is the limit.
    setLimit(RLIMIT_AS, addressSpace, addressSpace);
#else
    (void)addressSpace;
#endif
    installSyscallFilter(syscallFilter());
}

bool ofDecoderLimitsAddressSpace() {
#ifndef KIT_ADDRESS_SANITIZER
    return true;
#else
    return false;
#endif
}
