// One decoder process, seen from the game: the hand-over of each request and the watch on each
// reply. Run by the game; the decoder's own loop is decoder/ofDecoderLoop.
#include "game/sandbox/ofDecoderProcess.h"

#include "shared/ofProcessMemory.h"
#include "shared/ofSignals.h"
#include "wire/ofDecoderSocket.h"
#include "wire/ofPictureLimits.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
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
// A decoder that owes an answer and has used no processor time for this long, while none of its
// threads waited for a processor or for storage (a cold disk, a network file system), has stopped
// working: it waits for something that will not come, and its answer with it.
constexpr double mostIdleSeconds = 1;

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

// Whether any thread of the process is running, waiting for a processor, or waiting for storage
// ('R' or 'D' in its stat): it is working, or would be. False once the process is gone.
bool anyThreadAtWork(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/task/";
    DIR* tasks = opendir(folder.c_str());
    bool atWork = false;
    while (const dirent* task = tasks && !atWork ? readdir(tasks) : nullptr) {
        if (task->d_name[0] == '.') {
            continue;
        }
        const int fd = open((folder + task->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        char text[512];
        const ssize_t got = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
        if (fd >= 0) {
            close(fd);
        }
        if (got <= 0) {
            continue;
        }
        text[got] = '\0';
        const char* nameEnd = std::strrchr(text, ')');
        atWork = nameEnd && nameEnd[1] == ' ' && (nameEnd[2] == 'R' || nameEnd[2] == 'D');
    }
    if (tasks) {
        closedir(tasks);
    }
    return atWork;
}

}  // namespace

// Its statm is opened once and read with pread at each request and budget check: an open, a read
// and a close each time cost three times as much. The descriptor stays with the process it was
// opened for, so a pid used again later is never read through it.
ofDecoderProcess::ofDecoderProcess(pid_t pid, int socketFd, ofDecoderBudget::Budget ceiling)
    : child(pid), socketFd(socketFd), statmFd(ofOpenProcessMemory(pid)), ceiling(ceiling) {}

ofDecoderProcess::~ofDecoderProcess() { kill(); }

bool ofDecoderProcess::begin(ofDecoderRequest request, int fileFd, ofDecoderBudget::Budget initial) {
    if (child <= 0) {
        return false;
    }
    // Nothing may wait on the socket before a request: not a reply sent ahead, nor an end. What a
    // decoder writes between its thaw and the request cannot be told from its reply, so the
    // request's number is one it cannot guess.
    char stray = 0;
    const ssize_t waiting = recv(socketFd, &stray, 1, MSG_PEEK | MSG_DONTWAIT);
    if (waiting >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ||
        !ofReadProcessMemory(statmFd, baseAddressSpace, baseResident)) {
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
    lastProcessorSeconds = startProcessorSeconds;
    lastWorkTime = startTime;
    budget = {std::min(initial.seconds, ceiling.seconds), std::min(initial.bytes, ceiling.bytes)};
    applyMemoryBudget();
    request.number = unguessableNumber();
    requestNumber = request.number;
    if (!ofDecoderSocket::sendWithDescriptor(socketFd, &request, sizeof request, fileFd)) {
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
    if (ofDecoderLimitsAddressSpace && child > 0 && prlimit(child, RLIMIT_AS, nullptr, &limit) == 0) {
        limit.rlim_cur = std::min<rlim_t>(baseAddressSpace + budget.bytes, limit.rlim_max);
        prlimit(child, RLIMIT_AS, &limit, nullptr);
    }
}

void ofDecoderProcess::growBudget(ofDecoderBudget::Budget grown) {
    budget.seconds = std::min(std::max(budget.seconds, grown.seconds), ceiling.seconds);
    budget.bytes = std::min(std::max(budget.bytes, grown.bytes), ceiling.bytes);
    applyMemoryBudget();
    const ofDecoderProtocol::Grant grant;
    if (child > 0 && send(socketFd, &grant, sizeof grant, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof grant)) {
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
    if (ofReadProcessMemory(statmFd, addressSpace, resident) && resident > baseResident + budget.bytes) {
        return false;
    }
    if (!processorSecondsOf(child, processorSeconds)) {
        return true;
    }
    if (processorSeconds > lastProcessorSeconds) {
        lastProcessorSeconds = processorSeconds;
        lastWorkTime = time;
    }
    return processorSeconds - startProcessorSeconds <= budget.seconds;
}

bool ofDecoderProcess::stoppedWorking() {
    const double time = now();
    if (time - lastWorkTime < mostIdleSeconds) {
        return false;
    }
    // Looked at once a second at most while it waits for a processor or for storage.
    if (anyThreadAtWork(child)) {
        lastWorkTime = time;
        return false;
    }
    return true;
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

bool ofDecoderProcess::waitUntilReady(short events) {
    for (;;) {
        const double remaining = startTime + clockSecondsPerBudgetSecond * budget.seconds - now();
        if (remaining <= 0 || ofTerminationPending() || !withinBudget()) {
            return false;
        }
        pollfd ready{socketFd, events, 0};
        const int waitMs = static_cast<int>(std::ceil(std::min(remaining, budgetCheckSeconds) * 1000));
        const int count = poll(&ready, 1, waitMs);
        if (count > 0) {
            return true;
        }
        if (count == 0) {
            runAnywhere();  // a long decode: the game's processor may be wanted by others
            if (stoppedWorking()) {
                return false;
            }
        }
        if (count < 0 && errno != EINTR) {
            return false;
        }
    }
}

template <class Bytes, class Transfer>
bool ofDecoderProcess::transferWithinBudget(short events, Bytes* bytes, std::size_t size, Transfer transfer) {
    while (size > 0 && socketFd >= 0 && waitUntilReady(events)) {
        const ssize_t moved = transfer(bytes, size);
        if (moved < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (moved <= 0) {
            break;  // the decoder ended its reply early, or died
        }
        bytes += moved;
        size -= static_cast<std::size_t>(moved);
        lastWorkTime = now();  // what it wrote or took was work, whenever the game came to it
    }
    if (size > 0) {
        kill();
        return false;
    }
    return true;
}

bool ofDecoderProcess::read(void* buffer, std::size_t size) {
    return transferWithinBudget(POLLIN, static_cast<unsigned char*>(buffer), size,
                                [this](unsigned char* target, std::size_t left) { return ::read(socketFd, target, left); });
}

bool ofDecoderProcess::write(const void* data, std::size_t size) {
    return transferWithinBudget(POLLOUT, static_cast<const unsigned char*>(data), size,
                                [this](const unsigned char* source, std::size_t left) {
                                    return send(socketFd, source, left, MSG_NOSIGNAL | MSG_DONTWAIT);
                                });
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
