// The decoder's process, run by the game (the fork, the hand-over of each file, the watch on each
// reply) and by the decoder (the loop that serves requests). The child is a fork without exec: it
// starts at once and inherits the game's memory, but none of its connections, which it closes
// before it touches a file. It lives on from one request to the next while they go well, since a
// fork costs about as much as decoding a sprite.
#include "ofDecoderProcess.h"

#include "ofDecoderPolicy.h"
#include "ofSignals.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {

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
        const int fileFd = receiveFile(ofDecoderSocketFd, request);
        if (fileFd < 0) {
            _exit(0);
        }
        ofDecoderMessage end;
        end.kind = ofDecoderProtocol::endKind;
        end.values[0] = static_cast<std::uint32_t>(work(fileFd, request, ofDecoderSocketFd));
        close(fileFd);
        if (write(ofDecoderSocketFd, &end, sizeof end) != static_cast<ssize_t>(sizeof end)) {
            _exit(124);
        }
    }
}

}  // namespace

ofDecoderProcess::ofDecoderProcess(const Work& work, ofDecoderProtocol::Budget ceiling) : ceiling(ceiling) {
    std::uint64_t addressSpace = 0;
    std::uint64_t resident = 0;
    int sockets[2];
    if (!memoryOf(getpid(), addressSpace, resident) ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        return;
    }
    ofPrepareDecoderPolicy();
    const pid_t parent = getpid();
    child = fork();
    if (child == 0) {
        close(sockets[0]);
        ofDecoderLockDown(sockets[1], parent, addressSpace + ceiling.bytes);
        serve(work);
    }
    close(sockets[1]);
    if (child < 0) {
        close(sockets[0]);
        return;
    }
    socketFd = sockets[0];
}

bool ofDecoderProcess::begin(int fileFd, const ofDecoderRequest& request, ofDecoderProtocol::Budget initial) {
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

bool ofDecoderProcess::awaitGrant(int replyFd) {
    char granted = 0;
    ssize_t got = 0;
    do {
        got = ::read(replyFd, &granted, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 && granted == ofDecoderProtocol::grantByte;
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

