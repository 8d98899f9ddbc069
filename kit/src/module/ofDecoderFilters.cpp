// The rules of the decoders' and the zygote's seccomp filters, compiled by libseccomp: in the
// decoders' libraries module (ofDecoderLibraries), run by the zygote before its lock-down, which
// installs them (ofDecoderPolicy). Each rule says why it is there.
#include "module/ofDecoderFilters.h"

#include "decoder/ofDecoderPolicy.h"

#include <seccomp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The system calls a decoder needs: reading its file, writing its reply, managing its memory and
// ending itself. Everything else fails with EPERM: opening or looking up any file (a path of any
// kind, so no stat either: the game tells the decoder its file's size), sockets, processes,
// signals to anyone, exec. Calls that take commands are allowed for the harmless commands alone.
void addDecoderRules(scmp_filter_ctx filter) {
    // On descriptors it holds: the file, its socket and /dev/null.
    for (const int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(write), SCMP_SYS(writev),
                           SCMP_SYS(lseek), SCMP_SYS(close)}) {
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
    }
    // Memory it maps, moves and returns; its own signal handling; locks between its own threads
    // (those of its pool, made before its lock-down: it can make no more);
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
}

// What the zygote does besides: it waits for the game's asks on its control socket and forks a
// decoder for each, which locks itself down under this filter before it installs its own. A
// filter stays with every child and the kernel applies all of a process's filters, so the
// decoder's rules are the zygote's too: a decoder can do nothing that both do not allow.
void addZygoteRules(scmp_filter_ctx filter) {
    addDecoderRules(filter);
    // The game's asks come in on the control socket, and each decoder's socket goes out on it
    // (SCM_RIGHTS); no other socket is sent anything.
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(recvfrom), 1, SCMP_A0(SCMP_CMP_EQ, ofZygoteControlFd));
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(sendmsg), 1, SCMP_A0(SCMP_CMP_EQ, ofZygoteControlFd));
    // Each decoder's socket: a connected pair, one end for the decoder, one for the game. Not a
    // socket that reaches anything else.
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(socketpair), 3, SCMP_A0(SCMP_CMP_EQ, AF_UNIX),
                     SCMP_A1(SCMP_CMP_EQ, SOCK_STREAM | SOCK_CLOEXEC), SCMP_A2(SCMP_CMP_EQ, 0));
    // The fork of a decoder, as a child of the game's, and with these flags exactly: no shared
    // memory or descriptors, no namespace, no child of the zygote's own (which it would have to
    // reap). The zygote makes its forks with clone itself.
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_EQ, CLONE_PARENT | SIGCHLD));
    // Each decoder's pool of threads, made before its lock-down, as the C library makes a thread
    // (and with nothing else: no other flag, no namespace). clone3, whose flags a filter cannot
    // see, fails as a kernel without it would, so that the C library falls back to clone; the
    // decoder's filter refuses both.
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_EQ, ofThreadCloneFlags));
    seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    // A new thread's own set-up, which the C library runs in it, and the thread's attributes, which
    // AddressSanitizer reads as each starts (pthread_getattr_np asks for the thread's processors).
    for (const int call : {SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_getaffinity)}) {
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
    }
    // The decoder's lock-down before its own filter: its socket put in place and the rest closed,
    // its parent checked, death with the game, its descriptor and memory limits lowered (the
    // zygote's own limits bound nothing that matters: it holds no file and maps what it likes
    // within this filter), and its filter installed on top of this one.
    for (const int call : {SCMP_SYS(dup2), SCMP_SYS(dup3)}) {  // dup3 where the C library has no dup2
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, SCMP_A1(SCMP_CMP_EQ, ofDecoderSocketFd));
    }
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(close_range), 1, SCMP_A0(SCMP_CMP_EQ, ofDecoderSocketFd + 1));
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(getppid), 0);
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 2, SCMP_A0(SCMP_CMP_EQ, PR_SET_PDEATHSIG),
                     SCMP_A1(SCMP_CMP_EQ, SIGKILL));
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 2, SCMP_A0(SCMP_CMP_EQ, PR_SET_NO_NEW_PRIVS),
                     SCMP_A1(SCMP_CMP_EQ, 1));
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 2, SCMP_A0(SCMP_CMP_EQ, PR_SET_SECCOMP),
                     SCMP_A1(SCMP_CMP_EQ, SECCOMP_MODE_FILTER));
    // The decoder's filter on every thread of its pool at once.
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(seccomp), 2, SCMP_A0(SCMP_CMP_EQ, SECCOMP_SET_MODE_FILTER),
                     SCMP_A1(SCMP_CMP_EQ, SECCOMP_FILTER_FLAG_TSYNC));
    for (const scmp_datum_t resource : {RLIMIT_NOFILE, RLIMIT_AS}) {
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, SCMP_A0(SCMP_CMP_EQ, 0),
                         SCMP_A1(SCMP_CMP_EQ, resource));
    }
}

}  // namespace

// Exported by libseccomp through a memory file and read back.
std::size_t ofCompileDecoderFilter(ofDecoderLibraries::Filter which, sock_filter* program, std::size_t capacity) {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter) {
        return 0;
    }
    if (which == ofDecoderLibraries::zygoteFilter) {
        addZygoteRules(filter);
    } else {
        addDecoderRules(filter);
    }
    std::size_t instructions = 0;
    const int memory = memfd_create("decoder-filter", MFD_CLOEXEC);
    if (memory >= 0 && seccomp_export_bpf(filter, memory) == 0) {
        const off_t bytes = lseek(memory, 0, SEEK_CUR);
        const std::size_t count = static_cast<std::size_t>(std::max<off_t>(bytes, 0)) / sizeof(sock_filter);
        const auto wanted = static_cast<ssize_t>(count * sizeof(sock_filter));
        if (count > 0 && count <= capacity && pread(memory, program, static_cast<std::size_t>(wanted), 0) == wanted) {
            instructions = count;
        }
    }
    if (memory >= 0) {
        close(memory);
    }
    seccomp_release(filter);
    return instructions;
}
