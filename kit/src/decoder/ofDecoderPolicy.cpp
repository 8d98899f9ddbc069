// The lock-downs of the zygote (run in the zygote as it starts) and of each decoder (run in the
// decoder as it starts): the descriptors each keeps, its resource limits and its seccomp filter,
// whose rules (each with its reason) are in ofDecoderFilters.cpp, compiled by the decoders'
// libraries in the zygote.
#include "decoder/ofDecoderPolicy.h"

#include "decoder/ofDecoderModule.h"
#include "module/ofDecoderLibraries.h"
#include "shared/ofSignals.h"
#include "wire/ofDecoderProtocol.h"
#include "wire/ofPictureLimits.h"

#include <algorithm>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void setLimit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    setrlimit(resource, &limit);
}

// The filters' programs, compiled by the decoders' libraries in the zygote before its lock-down
// (ofDecoderFilters.cpp holds their rules), so that each decoder only installs its own.
std::vector<sock_filter> decoderProgram;
std::vector<sock_filter> zygoteProgram;

std::vector<sock_filter> compiled(const ofDecoderLibraries& libraries, ofDecoderLibraries::Filter filter) {
    std::vector<sock_filter> program(BPF_MAXINSNS);
    program.resize(libraries.compileFilter(filter, program.data(), program.size()));
    program.shrink_to_fit();
    return program;
}

void installSyscallFilter(const std::vector<sock_filter>& program) {
    sock_fprog filter{static_cast<unsigned short>(program.size()), const_cast<sock_filter*>(program.data())};
    if (program.empty() || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        ofDecoderProtocol::exitWith(ofDecoderProtocol::ExitCode::noFilter);
    }
}

// The same on every thread of the process at once (a filter is a thread's own): its pool's
// threads run under it from then on, as the thread that installs it does.
void installSyscallFilterOnEveryThread(const std::vector<sock_filter>& program) {
    sock_fprog filter{static_cast<unsigned short>(program.size()), const_cast<sock_filter*>(program.data())};
    if (program.empty() || syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) != 0) {
        ofDecoderProtocol::exitWith(ofDecoderProtocol::ExitCode::noFilter);
    }
}

// The address space each thread the C library makes takes for its stack and the guard below it.
std::uint64_t threadStackBytes() {
    pthread_attr_t defaults;
    std::size_t stack = std::size_t{8} << 20;
    std::size_t guard = 4096;
    if (pthread_getattr_default_np(&defaults) == 0) {
        pthread_attr_getstacksize(&defaults, &stack);
        pthread_attr_getguardsize(&defaults, &guard);
        pthread_attr_destroy(&defaults);
    }
    return stack + guard;
}

}  // namespace

bool ofPrepareDecoderPolicy(const ofDecoderLibraries& libraries) {
    decoderProgram = compiled(libraries, ofDecoderLibraries::decoderFilter);
    zygoteProgram = compiled(libraries, ofDecoderLibraries::zygoteFilter);
    return !decoderProgram.empty() && !zygoteProgram.empty();
}

namespace {

// Signals at their default and unblocked, death with the game, checked to be the game's child.
void resetAndTieToTheGame(pid_t game) {
    ofResetTerminationSignals();
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != game) {
        ofDecoderProtocol::exitWith(ofDecoderProtocol::ExitCode::notTheGamesChild);
    }
}

// keptFd as fd and every descriptor above it closed; 0 to 2 are the zygote's /dev/null already.
void keepOnly(int keptFd, int fd) {
    if (keptFd <= fd || dup2(keptFd, fd) != fd || close_range(fd + 1, ~0U, 0) != 0) {
        ofDecoderProtocol::exitWith(ofDecoderProtocol::ExitCode::descriptorsNotKept);
    }
}

}  // namespace

void ofZygoteLockDown(int controlFd, pid_t game) {
    resetAndTieToTheGame(game);
    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int kept = fcntl(controlFd, F_DUPFD, 100);
    if (nullFd < 0 || kept < 0 || dup2(nullFd, 0) < 0 || dup2(nullFd, 1) < 0 || dup2(nullFd, 2) < 0) {
        ofDecoderProtocol::exitWith(ofDecoderProtocol::ExitCode::descriptorsNotKept);
    }
    keepOnly(kept, ofZygoteControlFd);
    setLimit(RLIMIT_CORE, 0, 0);
    setLimit(RLIMIT_FSIZE, 0, 0);
    installSyscallFilter(zygoteProgram);
}

void ofDecoderLockDown(int socketFd, pid_t parent, std::uint64_t addressSpace, unsigned threads) {
    resetAndTieToTheGame(parent);
    keepOnly(socketFd, ofDecoderSocketFd);
    setLimit(RLIMIT_NOFILE, ofDecoderFileLimit, ofDecoderFileLimit);
    const ofDecoderLibraries* libraries = ofDecoderModule::loaded();
    std::uint64_t poolBytes = 0;
    if (threads > 0 && libraries) {
        // One heap for every thread: each thread that allocates would otherwise reserve a heap of
        // its own, 64 MiB of address space that no picture's budget has room for.
        mallopt(M_ARENA_MAX, 1);
        if (!libraries->startThreads(threads)) {
            ofDecoderProtocol::exitWith(ofDecoderProtocol::ExitCode::noThreads);
        }
        poolBytes = threads * threadStackBytes();
    }
    // The game lowers the soft limit to each request's budget, counted from what the decoder holds
    // then (its pool's stacks among it). AddressSanitizer reserves terabytes of address space;
    // there the game's watch on resident memory is the limit.
    if (ofDecoderLimitsAddressSpace) {
        setLimit(RLIMIT_AS, addressSpace + poolBytes, addressSpace + poolBytes);
    }
    installSyscallFilterOnEveryThread(decoderProgram);
}

unsigned ofDecoderPoolThreads() {
    cpu_set_t processors;
    if (sched_getaffinity(0, sizeof processors, &processors) != 0) {
        return 1;
    }
    return std::min<unsigned>(static_cast<unsigned>(CPU_COUNT(&processors)), ofMostDecoderThreads);
}
