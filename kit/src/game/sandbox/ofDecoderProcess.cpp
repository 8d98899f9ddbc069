// One decoder process: the hand-over of each request and the watch on each reply (run by the game),
// and the loop that serves the requests (run by each decoder).
#include "game/sandbox/ofDecoderProcess.h"

#include "decoder/ofDecoderPolicy.h"
#include "shared/ofSignals.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {

// How often the game looks at a decoder's resident memory and processor time while it waits.
constexpr double budgetCheckSeconds = 0.01;
// A request's time budget is processor time, which a machine busy with other work does not take
// from a decode (a 100-megapixel progressive JPEG that decodes in 2 s took more than its 7 s by
// the clock among tests running in parallel on four processors). A decoder that waits instead of
// working spends none of it, so the clock bounds the wait too, at this many times the budget.
constexpr double clockSecondsPerBudgetSecond = 3;

// Decoders killed and not yet reaped. Plain data, with no destructor, since the last decoders are
// killed as the game's static objects go.
constexpr std::size_t maxKilledDecoders = 64;
pid_t killedDecoders[maxKilledDecoders];
std::size_t killedCount = 0;

void reapKilledDecoders(bool wait) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < killedCount; ++i) {
        pid_t reaped = 0;
        do {
            reaped = waitpid(killedDecoders[i], nullptr, wait ? 0 : WNOHANG);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == 0) {
            killedDecoders[kept++] = killedDecoders[i];
        }
    }
    killedCount = kept;
}

// A request's number, drawn afresh for each request of every decoder.
std::uint32_t unguessableNumber() {
    std::uint32_t number = 0;
    while (getrandom(&number, sizeof number, 0) != static_cast<ssize_t>(sizeof number) || number == 0) {
    }
    return number;
}

double secondsOf(const timespec& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

double now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return secondsOf(time);
}

// The processor time a process has used, in seconds; false once it is gone.
bool processorSecondsOf(pid_t pid, double& seconds) {
    clockid_t clock{};
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) {
        return false;
    }
    seconds = secondsOf(used);
    return true;
}

// Some bytes and at most one descriptor, as SCM_RIGHTS carries it.
struct DescriptorMessage {
    DescriptorMessage(void* data, std::size_t size) : data{data, size} {
        header.msg_iov = &this->data;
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

// A spare's heap. A fresh decoder's memory is new to it: each 4 KiB page it first writes costs a
// fault, 2.5 us on this kind of virtual machine, so that a 1-megapixel picture (3 MB of pixels and
// the decoder's buffers) spent 1.6 ms of its decode in faults, where FreeImage in the game reuses
// pages it freed before. Pictures up to mostHeapBytes come from the heap, not from mappings of
// their own (glibc's default above 128 KiB), from a part of it that each spare sets aside before
// its warm-up and advises for huge pages after it: one fault for each 2 MiB, and nothing resident
// until a picture uses it. A small picture's decode stays in the stretch the warm-up touched, in
// pages that are resident already.
constexpr std::size_t heapReserveBytes = std::size_t{32} << 20;
constexpr int mostHeapBytes = 32 << 20;  // glibc's largest threshold for a mapping of its own
constexpr std::uintptr_t hugePageBytes = std::uintptr_t{2} << 20;
constexpr std::size_t smallPictureBytes = std::size_t{1} << 20;  // a sprite's decode takes 0.3 MB
// glibc's chunks: a 16-byte header before each block, blocks cut from the start of the free top.
constexpr std::uintptr_t chunkHeaderBytes = 16;

std::uintptr_t heapEnd() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }
std::uintptr_t hugePageAbove(std::uintptr_t address) { return (address + hugePageBytes - 1) & ~(hugePageBytes - 1); }

// Grows the heap by heapReserveBytes, which stays with the heap as its free top. False when the
// allocator is not glibc's (AddressSanitizer's ignores mallopt) or the heap cannot grow.
bool reserveHeap() {
    // The free top is given back only beyond twice the reserve, as glibc does for its own threshold.
    if (mallopt(M_MMAP_THRESHOLD, mostHeapBytes) != 1 || mallopt(M_TRIM_THRESHOLD, 2 * heapReserveBytes) != 1) {
        return false;
    }
    const std::uintptr_t start = heapEnd();
    // The heap grows when its free top cannot hold a block, and then by the block and the pad.
    mallopt(M_TOP_PAD, heapReserveBytes);
    std::vector<void*> blocks;
    blocks.reserve(heapReserveBytes / (1 << 20));
    while (heapEnd() == start && blocks.size() < heapReserveBytes / (1 << 20)) {
        void* block = std::malloc(1 << 20);
        if (!block) {
            break;
        }
        blocks.push_back(block);
    }
    for (void* block : blocks) {
        std::free(block);
    }
    mallopt(M_TOP_PAD, 128 << 10);  // glibc's default
    return heapEnd() > start;
}

// After the warm-up, all it used is back in the free top, from top to the heap's end. A block of
// smallPictureBytes is cut from it and freed again, for small pictures; a second block, never
// used (its pages are never touched), takes the rest of the way to a huge page, so that the
// first larger block's bytes start there.
void adviseReserve() {
    const std::uintptr_t end = heapEnd();
    const std::uintptr_t top = end - mallinfo2().keepcost;
    const std::uintptr_t smallChunk = smallPictureBytes + chunkHeaderBytes;
    const std::uintptr_t start = hugePageAbove(top + smallChunk + 4 * chunkHeaderBytes);
    if (start + hugePageBytes > end) {
        return;
    }
    // The gap's chunk ends where the next block's header begins, a header before the huge page.
    const std::uintptr_t gapChunk = start - chunkHeaderBytes - (top + smallChunk);
    void* small = std::malloc(smallPictureBytes);
    // A block of n bytes takes a chunk of n + 8, rounded up to 16.
    void* gap = small ? std::malloc(gapChunk - chunkHeaderBytes / 2) : nullptr;
    std::free(small);
    if (gap) {
        madvise(reinterpret_cast<void*>(start), (end - start) & ~(hugePageBytes - 1), MADV_HUGEPAGE);
    }
}

}  // namespace

void ofDecoderProcess::warmUp(void (*readersWarmUp)()) {
    const bool reserved = reserveHeap();
    readersWarmUp();
    if (reserved) {
        adviseReserve();
    }
}

void ofDecoderProcess::serve(int socketFd, Work work) {
    bool decoded = false;
    for (;;) {
        ofDecoderRequest request;
        int fileFd = -1;
        if (!receiveWithDescriptor(socketFd, &request, sizeof request, fileFd)) {
            _exit(0);
        }
        int status = ofDecoderProtocol::outOfOrder;
        // One file: a decode first, with its file, then resizes of that picture.
        if (request.kind == ofDecoderProtocol::decodeKind && !decoded && fileFd >= 0) {
            decoded = true;
            status = work(fileFd, request, socketFd);
        } else if (request.kind == ofDecoderProtocol::resizeKind && decoded && fileFd < 0) {
            status = work(-1, request, socketFd);
        }
        if (fileFd >= 0) {
            close(fileFd);
        }
        if (status != 0) {
            ofDecoderMessage failed;
            failed.kind = ofDecoderProtocol::failedKind;
            failed.number = request.number;
            failed.values[0] = static_cast<std::uint32_t>(status);
            if (!ofDecoderProcess::writeAll(socketFd, &failed, sizeof failed)) {
                _exit(124);
            }
        }
    }
}

bool ofDecoderProcess::writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool ofDecoderProcess::sendWithDescriptor(int socketFd, const void* data, std::size_t size, int fd) {
    DescriptorMessage message(const_cast<void*>(data), size);
    if (fd >= 0) {
        cmsghdr* control = CMSG_FIRSTHDR(&message.header);
        control->cmsg_level = SOL_SOCKET;
        control->cmsg_type = SCM_RIGHTS;
        control->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(control), &fd, sizeof fd);
    } else {
        message.header.msg_control = nullptr;
        message.header.msg_controllen = 0;
    }
    ssize_t sent = 0;
    do {
        sent = sendmsg(socketFd, &message.header, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(size);
}

bool ofDecoderProcess::receiveWithDescriptor(int socketFd, void* data, std::size_t size, int& fd) {
    fd = -1;
    DescriptorMessage message(data, size);
    ssize_t got = 0;
    do {
        got = recvmsg(socketFd, &message.header, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    const cmsghdr* control = CMSG_FIRSTHDR(&message.header);
    if (control && control->cmsg_level == SOL_SOCKET && control->cmsg_type == SCM_RIGHTS &&
        control->cmsg_len == CMSG_LEN(sizeof(int))) {
        std::memcpy(&fd, CMSG_DATA(control), sizeof fd);
    }
    if (got != static_cast<ssize_t>(size) || (message.header.msg_flags & MSG_CTRUNC) != 0) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
        return false;
    }
    return true;
}

namespace {

// A process's total and resident size from the start of its /proc/PID/statm, in pages.
bool parseStatm(const char* text, std::uint64_t& addressSpace, std::uint64_t& resident) {
    char* end = nullptr;
    const unsigned long long totalPages = std::strtoull(text, &end, 10);
    if (end == text || *end != ' ') {
        return false;
    }
    const char* next = end + 1;
    const unsigned long long residentPages = std::strtoull(next, &end, 10);
    if (end == next) {
        return false;
    }
    const auto pageBytes = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    addressSpace = totalPages * pageBytes;
    resident = residentPages * pageBytes;
    return true;
}

bool readStatm(int fd, std::uint64_t& addressSpace, std::uint64_t& resident) {
    char text[128];
    ssize_t got = 0;
    do {
        got = pread(fd, text, sizeof text - 1, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return false;  // the process is gone
    }
    text[got] = '\0';
    return parseStatm(text, addressSpace, resident);
}

int openStatm(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
    return open(path, O_RDONLY | O_CLOEXEC);
}

}  // namespace

bool ofDecoderProcess::memoryOf(pid_t pid, std::uint64_t& addressSpace, std::uint64_t& resident) {
    const int fd = openStatm(pid);
    if (fd < 0) {
        return false;
    }
    const bool read = readStatm(fd, addressSpace, resident);
    close(fd);
    return read;
}

bool ofDecoderProcess::awaitGrant(int replyFd) {
    char granted = 0;
    ssize_t got = 0;
    do {
        got = ::read(replyFd, &granted, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 && granted == ofDecoderProtocol::grantByte;
}

// Its statm is opened once and read with pread at each request and budget check: an open, a read
// and a close each time cost three times as much. The descriptor stays with the process it was
// opened for, so a pid used again later is never read through it.
ofDecoderProcess::ofDecoderProcess(pid_t pid, int socketFd, ofDecoderProtocol::Budget ceiling)
    : child(pid), socketFd(socketFd), statmFd(openStatm(pid)), ceiling(ceiling) {}

ofDecoderProcess::~ofDecoderProcess() { kill(); }

bool ofDecoderProcess::begin(ofDecoderRequest request, int fileFd, ofDecoderProtocol::Budget initial) {
    if (child <= 0) {
        return false;
    }
    // Nothing may wait on the socket before a request: not a reply sent ahead, nor an end. What a
    // decoder writes between its thaw and the request cannot be told from its reply, so the
    // request's number is one it cannot guess.
    char stray = 0;
    const ssize_t waiting = recv(socketFd, &stray, 1, MSG_PEEK | MSG_DONTWAIT);
    if (waiting >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ||
        !readStatm(statmFd, baseAddressSpace, baseResident)) {
        kill();
        return false;
    }
    runOnThisProcessor();
    if (frozen) {
        ::kill(child, SIGCONT);
        frozen = false;
    }
    startTime = now();
    lastBudgetCheck = startTime;
    if (!processorSecondsOf(child, startProcessorSeconds)) {
        kill();
        return false;
    }
    budget = {std::min(initial.seconds, ceiling.seconds), std::min(initial.bytes, ceiling.bytes)};
    applyMemoryBudget();
    request.number = unguessableNumber();
    requestNumber = request.number;
    if (!sendWithDescriptor(socketFd, &request, sizeof request, fileFd)) {
        kill();
        return false;
    }
    return true;
}

void ofDecoderProcess::kill() {
    for (int* fd : {&socketFd, &statmFd}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    if (child > 0) {
        runAnywhere();  // its end, the release of its memory, is no work for the game's processor
        ::kill(child, SIGKILL);
        // A killed decoder takes a millisecond or so to end; the game does not wait for it, but
        // reaps it at its next load or frame, and waits for it when decoding stops.
        if (waitpid(child, nullptr, WNOHANG) == 0) {
            if (killedCount == maxKilledDecoders) {
                reapKilledDecoders(true);
            }
            killedDecoders[killedCount++] = child;
        }
        child = -1;
    }
}

void ofDecoderProcess::reapKilled(bool wait) { reapKilledDecoders(wait); }

bool ofDecoderProcess::reapIfDead() {
    if (child <= 0) {
        return true;
    }
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG) == 0 && info.si_pid == 0) {
        return false;
    }
    child = -1;
    kill();
    return true;
}

void ofDecoderProcess::freeze() {
    // The kernel stops the decoder before it runs another instruction of its own: one asleep at
    // once, one running as the signal's interrupt reaches its CPU. Not waiting for the stop to be
    // reported saves the game a wake-up of the decoder's; one that has ended meanwhile is reaped
    // at the next request or frame. It stays on the game's processor: a stopped process runs
    // nowhere, and it is moved off that processor once it is killed.
    if (child > 0 && ::kill(child, SIGSTOP) == 0) {
        frozen = true;
    }
}

void ofDecoderProcess::applyMemoryBudget() {
    rlimit limit{};
    if (ofDecoderLimitsAddressSpace() && child > 0 && prlimit(child, RLIMIT_AS, nullptr, &limit) == 0) {
        limit.rlim_cur = std::min<rlim_t>(baseAddressSpace + budget.bytes, limit.rlim_max);
        prlimit(child, RLIMIT_AS, &limit, nullptr);
    }
}

void ofDecoderProcess::growBudget(ofDecoderProtocol::Budget grown) {
    budget.seconds = std::min(std::max(budget.seconds, grown.seconds), ceiling.seconds);
    budget.bytes = std::min(std::max(budget.bytes, grown.bytes), ceiling.bytes);
    applyMemoryBudget();
    if (child > 0 && send(socketFd, &ofDecoderProtocol::grantByte, 1, MSG_NOSIGNAL) != 1) {
        kill();
    }
}

bool ofDecoderProcess::withinBudget() {
    const double time = now();
    if (time - lastBudgetCheck < budgetCheckSeconds) {
        return true;
    }
    lastBudgetCheck = time;
    std::uint64_t addressSpace = 0;
    std::uint64_t resident = 0;
    double processorSeconds = 0;
    // A child that is already gone has no memory or time to check.
    if (readStatm(statmFd, addressSpace, resident) && resident > baseResident + budget.bytes) {
        return false;
    }
    return !processorSecondsOf(child, processorSeconds) || processorSeconds - startProcessorSeconds <= budget.seconds;
}

void ofDecoderProcess::runOnThisProcessor() {
    // The game sleeps until the reply comes, so the decoder takes its processor: each hand-over is
    // then a switch on one processor, not a wake-up of another (an idle processor of a virtual
    // machine can take hundreds of microseconds to wake). Only a hint: without it, all still works.
    const int processor = sched_getcpu();
    if (pinned && processor == pinnedProcessor) {
        return;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    if (processor >= 0 && processor < CPU_SETSIZE) {
        CPU_SET(processor, &set);
        pinned = sched_setaffinity(child, sizeof set, &set) == 0;
        pinnedProcessor = processor;
    }
}

void ofDecoderProcess::runAnywhere() {
    cpu_set_t set;
    if (pinned && sched_getaffinity(0, sizeof set, &set) == 0) {
        sched_setaffinity(child, sizeof set, &set);
    }
    pinned = false;
}

bool ofDecoderProcess::waitUntilReadable() {
    for (;;) {
        const double remaining = startTime + clockSecondsPerBudgetSecond * budget.seconds - now();
        if (remaining <= 0 || ofTerminationPending() || !withinBudget()) {
            return false;
        }
        pollfd ready{socketFd, POLLIN, 0};
        const int waitMs = static_cast<int>(std::ceil(std::min(remaining, budgetCheckSeconds) * 1000));
        const int count = poll(&ready, 1, waitMs);
        if (count > 0) {
            return true;
        }
        if (count == 0) {
            runAnywhere();  // a long decode: the game's processor may be wanted by others
        }
        if (count < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool ofDecoderProcess::read(void* buffer, std::size_t size) {
    auto* target = static_cast<unsigned char*>(buffer);
    while (size > 0 && socketFd >= 0 && waitUntilReadable()) {
        const ssize_t got = ::read(socketFd, target, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;  // the decoder ended its reply early, or died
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

bool ofDecoderProcess::readMessage(ofDecoderMessage& message) {
    if (!read(&message, sizeof message)) {
        return false;
    }
    if (message.number != requestNumber) {
        kill();
        return false;
    }
    return true;
}
