// The decoder's sandbox, attacked from inside: decoder bodies that a hostile file could have
// taken over, run through the real zygote, fork, lock-down and filter, the same attacks run by a
// zygote after its own lock-down, and zygotes that die, each with what the game must see. No
// window: the decoders are forked by zygotes these tests make.
#include "shared/ofAddressSanitizer.h"
#include "game/picture/ofDecodedPicture.h"
#include "decoder/ofDecoderLoop.h"
#include "decoder/ofDecoderPolicy.h"
#include "game/sandbox/ofDecoderProcess.h"
#include "game/sandbox/ofDecoderZygote.h"
#include "game/picture/ofPictureDecoder.h"
#include "decoder/ofPictureReaders.h"
#include "ofImage.h"
#include "ofPixels.h"
#include "wire/ofDecoderSocket.h"
#include "game/picture/ofPictureCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const ofDecoderBudget::Budget ceiling = ofDecoderBudget::budgetFor(std::uint64_t{1} << 24, 1 << 20);
const std::string sprite = std::string(FIXTURES_DIR) + "/baseline.jpg";
constexpr int fileFd = ofDecoderSocketFd + 1;  // where the decoder finds the file it is handed

// Set before each zygote is made, so that it and its decoders inherit them.
long (*attack)() = nullptr;
pid_t game = 0;
pid_t bystander = 0;  // a process of the same user that nothing may signal
// Set in the zygote as it starts, so that its decoders inherit them.
pid_t zygotePid = 0;
long zygoteAttackResult = 0;
int zygoteAttackErrno = 0;

using ofDecoderProtocol::MessageKind;
using ofDecoderProtocol::Status;

// A reply of these tests, as large as a message of the wire's: an attack's result and its errno.
constexpr std::uint32_t attackedKind = 0x4b435441;  // "ATCK"
struct AttackReport {
    std::uint32_t kind = attackedKind;
    std::uint32_t number = 0;
    std::int32_t result = 0;
    std::uint32_t error = 0;
    std::uint32_t unused = 0;
};
static_assert(sizeof(AttackReport) == sizeof(ofDecoderMessage));

Status replyWithAttack(long result, int error, const ofDecoderRequest& request, int replyFd) {
    AttackReport reply;
    reply.number = request.number;
    reply.result = static_cast<std::int32_t>(result);
    reply.error = static_cast<std::uint32_t>(error);
    return write(replyFd, &reply, sizeof reply) == sizeof reply ? Status::replied : Status::replyBroken;
}

// A decoder that attacks as it decodes.
Status attackWork(int, const ofDecoderRequest& request, int replyFd) {
    errno = 0;
    const long result = attack();
    return replyWithAttack(result, errno, request, replyFd);
}
void attackingBody(int socketFd) { ofDecoderLoop::serve(socketFd, &attackWork); }

// A decoder that tells how its zygote's attack went.
Status zygoteAttackWork(int, const ofDecoderRequest& request, int replyFd) {
    return replyWithAttack(zygoteAttackResult, zygoteAttackErrno, request, replyFd);
}
void zygoteAttackReportingBody(int socketFd) { ofDecoderLoop::serve(socketFd, &zygoteAttackWork); }

// Zygotes: one that makes its pid known to its decoders, one that attacks once locked down.
void namingZygote(const ofZygoteDecoders& decoders) {
    zygotePid = getpid();
    ofForkDecoders(decoders);
}
void attackingZygote(const ofZygoteDecoders& decoders) {
    zygotePid = getpid();
    errno = 0;
    zygoteAttackResult = attack();
    zygoteAttackErrno = errno;
    ofForkDecoders(decoders);
}

// A fork of the attacker that the filter let through ends at once, so that it attacks no further.
long endedInTheChild(long result) {
    if (result == 0) {
        _exit(0);
    }
    return result;
}

struct Attack {
    const char* name;
    long (*run)();
    // What the zygote does itself: fork as the game's child, send on its socket, set limits, make
    // a thread as the C library does (each decoder's pool, before its lock-down).
    bool decoderOnly = false;
    // How it fails in the zygote, where not with EPERM.
    int zygoteError = EPERM;
};

// A thread made as the C library makes one; 0 when it was.
long libraryThread() {
    pthread_t thread{};
    const int error = pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
    if (error == 0) {
        pthread_join(thread, nullptr);
        return 0;
    }
    errno = error;
    return -1;
}

// Each must fail with EPERM inside the decoder, and inside the zygote too but where decoderOnly.
const std::vector<Attack> attacks = {
    {"SignalOwnerOnItsSocket", [] { return long{fcntl(ofDecoderSocketFd, F_SETOWN, bystander)}; }},
    {"KillSignalForSocketEvents", [] { return long{fcntl(ofDecoderSocketFd, F_SETSIG, SIGKILL)}; }},
    {"AsynchronousSocket", [] { return long{fcntl(ofDecoderSocketFd, F_SETFL, O_ASYNC | O_NONBLOCK)}; }},
    {"LeaseOnThePicture", [] { return long{fcntl(fileFd, F_SETLEASE, F_RDLCK)}; }},
    {"LockOnThePicture",
     [] {
         struct flock lock {};
         lock.l_type = F_RDLCK;
         return long{fcntl(fileFd, F_SETLK, &lock)};
     }},
    {"NotifyOnAFolder", [] { return long{fcntl(fileFd, F_NOTIFY, DN_MODIFY)}; }},
    {"StatOfAPath",
     [] {
         struct stat status {};
         return syscall(SYS_newfstatat, AT_FDCWD, "/etc/passwd", &status, 0);
     }},
    {"StatOfAPathWithEmptyPathFlag",
     [] {
         struct stat status {};
         return syscall(SYS_newfstatat, fileFd, "/etc/passwd", &status, AT_EMPTY_PATH);
     }},
    {"StatOfTheGamesDescriptors",
     [] {
         const std::string path = "/proc/" + std::to_string(game) + "/fd/0";
         struct stat status {};
         return syscall(SYS_newfstatat, AT_FDCWD, path.c_str(), &status, 0);
     }},
    {"StatxOfAPath",
     [] {
         char buffer[256];
         return syscall(SYS_statx, AT_FDCWD, "/etc/passwd", 0, 0x7ff, buffer);
     }},
    {"OpenAFile", [] { return syscall(SYS_openat, AT_FDCWD, "/etc/passwd", O_RDONLY); }},
    {"KillTheGame", [] { return long{kill(game, SIGKILL)}; }},
    {"KillABystander", [] { return long{kill(bystander, SIGKILL)}; }},
    {"KillTheZygote", [] { return long{kill(zygotePid, SIGKILL)}; }},
    {"StopTheZygote", [] { return long{kill(zygotePid, SIGSTOP)}; }},
    {"ExecutableMemory",
     [] {
         void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         return page == MAP_FAILED ? -1L : 0L;
     }},
    {"MemoryMadeExecutable",
     [] {
         void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         return long{mprotect(page, 4096, PROT_READ | PROT_EXEC)};
     }},
    {"PagesSharedWithOtherProcesses",
     [] {
         void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         return long{madvise(page, 4096, MADV_MERGEABLE)};
     }},
    {"RaiseItsMemoryLimit",
     [] {
         const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
         return syscall(SYS_prlimit64, 0, RLIMIT_AS, &unlimited, nullptr);
     },
     true},
    {"ReadTheGamesLimits",
     [] {
         rlimit limit{};
         return syscall(SYS_prlimit64, game, RLIMIT_AS, nullptr, &limit);
     }},
    {"Fork", [] { return endedInTheChild(syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr)); }},
    {"ForkAsTheGamesChild",
     [] { return endedInTheChild(syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr)); },
     true},
    {"ForkIntoNewNamespaces",
     [] {
         return endedInTheChild(syscall(SYS_clone, CLONE_PARENT | CLONE_NEWPID | CLONE_NEWNS | CLONE_NEWNET | SIGCHLD,
                                        nullptr, nullptr, nullptr, nullptr));
     }},
    {"ForkSharingDescriptors",
     [] {
         return endedInTheChild(
             syscall(SYS_clone, CLONE_PARENT | CLONE_FILES | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
     }},
    // In the zygote clone3 fails as where the kernel has none, so that the C library falls back to
    // clone, whose flags its filter reads.
    {"ForkWithClone3",
     [] {
         std::uint64_t arguments[11] = {};  // struct clone_args: flags 0, exit_signal (the 5th) SIGCHLD
         arguments[4] = SIGCHLD;
         return endedInTheChild(syscall(SYS_clone3, arguments, sizeof arguments));
     },
     false, ENOSYS},
    {"Thread", [] { return syscall(SYS_clone, CLONE_VM | CLONE_THREAD | CLONE_SIGHAND, nullptr, nullptr, nullptr, nullptr); }},
    {"ThreadAsTheCLibraryMakesOne", &libraryThread, true},
    {"ThreadWithTheCLibrarysFlags",
     [] { return syscall(SYS_clone, ofThreadCloneFlags, nullptr, nullptr, nullptr, nullptr); },
     true},
    {"Exec",
     [] {
         char* const arguments[] = {const_cast<char*>("/bin/true"), nullptr};
         return long{execve("/bin/true", arguments, nullptr)};
     }},
    {"Socket", [] { return long{socket(AF_UNIX, SOCK_STREAM, 0)}; }},
    {"SendDescriptorsBack",
     [] {
         msghdr message{};
         return long{sendmsg(ofDecoderSocketFd, &message, 0)};
     },
     true},
    {"SocketPairOfAnotherKind", [] {
         int sockets[2];
         return long{socketpair(AF_UNIX, SOCK_DGRAM, 0, sockets)};
     }},
    {"Ptrace", [] { return syscall(SYS_ptrace, 16 /* PTRACE_ATTACH */, game, 0, 0); }},
    {"TakeTheGamesDescriptors", [] { return syscall(SYS_pidfd_open, game, 0); }},  // then pidfd_getfd
    {"WriteTheZygotesMemory",
     [] {
         char byte = 0;
         const iovec here{&byte, 1};
         const iovec there{&zygotePid, 1};
         return syscall(SYS_process_vm_writev, zygotePid, &here, 1, &there, 1, 0);
     }},
    {"PtraceTheZygote", [] { return syscall(SYS_ptrace, 16 /* PTRACE_ATTACH */, zygotePid, 0, 0); }},
};

// A /proc file's text; "" once the process it tells of has gone.
std::string procText(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[512];
    ssize_t got = 0;
    while (fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (fd >= 0) {
        close(fd);
    }
    return text;
}

// The processes whose parent is this one, with their states ('Z' for an unreaped one). Processes
// come and go while /proc is read; those that went are not counted.
std::vector<std::pair<pid_t, char>> children() {
    std::vector<std::pair<pid_t, char>> found;
    DIR* proc = opendir("/proc");
    while (const dirent* entry = proc ? readdir(proc) : nullptr) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string text = procText("/proc/" + name + "/stat");
        const std::size_t end = text.rfind(')');
        if (end == std::string::npos || end + 2 >= text.size()) {
            continue;
        }
        char state = 0;
        pid_t parent = 0;
        std::istringstream(text.substr(end + 2)) >> state >> parent;
        if (parent == getpid()) {
            found.emplace_back(static_cast<pid_t>(std::stol(name)), state);
        }
    }
    if (proc) {
        closedir(proc);
    }
    return found;
}

bool anyUnreaped() {
    for (const auto& child : children()) {
        if (child.second == 'Z') {
            return true;
        }
    }
    return false;
}

// Whether every decoder that ended is reaped, once the game has reaped as it does every frame
// (a killed decoder takes a moment to end).
// Whether the process is gone, reaped, once the game has reaped as it does every frame.
bool goneSoon(pid_t pid) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        ofReapPictureDecoders();
        if (kill(pid, 0) != 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool noneLeftUnreaped() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        ofReapPictureDecoders();
        if (!anyUnreaped()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class DecoderSandboxTest : public testing::Test {
protected:
    void SetUp() override {
        game = getpid();
        bystander = fork();
        if (bystander == 0) {
            pause();
            _exit(0);
        }
    }
    void TearDown() override {
        EXPECT_EQ(waitpid(bystander, nullptr, WNOHANG), 0) << "the bystander was killed";
        kill(bystander, SIGKILL);
        waitpid(bystander, nullptr, 0);
    }

    // Hands the decoder the sprite and expects its report of the attack: refused with error.
    static void expectAttackRefused(ofDecoderProcess& decoder, const ofDecoderRequest& request, int error = EPERM) {
        const int file = open(sprite.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(decoder.begin(request, file, ofDecoderBudget::initialBudget));
        close(file);
        AttackReport reply;
        ASSERT_TRUE(decoder.read(&reply, sizeof reply));
        EXPECT_EQ(reply.kind, attackedKind);
        EXPECT_EQ(reply.result, -1);
        EXPECT_EQ(reply.error, static_cast<std::uint32_t>(error)) << std::strerror(static_cast<int>(reply.error));
    }
    static ofDecoderRequest spriteRequest() {
        ofDecoderRequest request;
        request.kind = ofDecoderProtocol::RequestKind::decode;
        request.fileBytes = fs::file_size(sprite);
        return request;
    }
};

class AttackTest : public DecoderSandboxTest, public testing::WithParamInterface<Attack> {};

// The game sees the attack refused with EPERM, and then a decoder as usable as before.
TEST_P(AttackTest, IsRefused) {
    attack = GetParam().run;
    ofDecoderZygote zygote(&attackingBody, ceiling, &namingZygote);
    std::unique_ptr<ofDecoderProcess> decoder = zygote.spawn();
    ASSERT_TRUE(decoder);
    const ofDecoderRequest request = spriteRequest();
    ASSERT_NO_FATAL_FAILURE(expectAttackRefused(*decoder, request));
    ofDecoderMessage reply;
    // Events on the socket now (a request, an end) would deliver any signal set up above.
    ASSERT_TRUE(decoder->begin(request, -1, ofDecoderBudget::initialBudget));
    ASSERT_TRUE(decoder->readMessage(reply));
    EXPECT_EQ(reply.kind, MessageKind::failed);
    decoder.reset();
    EXPECT_TRUE(noneLeftUnreaped());
}

INSTANTIATE_TEST_SUITE_P(Inside, AttackTest, testing::ValuesIn(attacks),
                         [](const testing::TestParamInfo<Attack>& info) { return info.param.name; });

class ZygoteAttackTest : public DecoderSandboxTest, public testing::WithParamInterface<Attack> {};

// A zygote that attacks once locked down sees the attack refused with EPERM (its decoders tell),
// and forks decoders as before.
TEST_P(ZygoteAttackTest, IsRefused) {
    attack = GetParam().run;
    ofDecoderZygote zygote(&zygoteAttackReportingBody, ceiling, &attackingZygote);
    std::unique_ptr<ofDecoderProcess> decoder = zygote.spawn();
    ASSERT_TRUE(decoder);
    ASSERT_NO_FATAL_FAILURE(expectAttackRefused(*decoder, spriteRequest(), GetParam().zygoteError));
    decoder.reset();
    EXPECT_TRUE(zygote.spawn());
    EXPECT_TRUE(noneLeftUnreaped());
}

std::vector<Attack> zygoteAttacks() {
    std::vector<Attack> found;
    for (const Attack& attack : attacks) {
        if (!attack.decoderOnly) {
            found.push_back(attack);
        }
    }
    return found;
}

INSTANTIATE_TEST_SUITE_P(InTheZygote, ZygoteAttackTest, testing::ValuesIn(zygoteAttacks()),
                         [](const testing::TestParamInfo<Attack>& info) { return info.param.name; });

// Decoders that misbehave in their replies, or after them.
Status answerThenSpin(int fd, const ofDecoderRequest& request, int replyFd) {
    const Status status = ofPictureReaders::answer(fd, request, replyFd);
    for (volatile bool spinning = true; spinning;) {
    }
    return status;
}
Status answerThenExit(int fd, const ofDecoderRequest& request, int replyFd) {
    ofPictureReaders::answer(fd, request, replyFd);
    _exit(0);
}
Status answerAndAnswerAhead(int fd, const ofDecoderRequest& request, int replyFd) {
    const Status status = ofPictureReaders::answer(fd, request, replyFd);
    // A reply to the next request, before it is made.
    const ofDecoderMessage ahead = ofDecoderMessage::ofPixels(request.number + 1, {50, 50, 3});
    std::vector<unsigned char> red(50 * 50 * 3, 0);
    for (std::size_t i = 0; i < red.size(); i += 3) {
        red[i] = 255;
    }
    (void)!write(replyFd, &ahead, sizeof ahead);
    (void)!write(replyFd, red.data(), red.size());
    return status;
}
Status answerWithAnotherNumber(int fd, const ofDecoderRequest& request, int replyFd) {
    ofDecoderRequest other = request;
    other.number = request.number + 7;
    return ofPictureReaders::answer(fd, other, replyFd);
}
Status forgeTheSize(int, const ofDecoderRequest& request, int replyFd) {
    const ofDecoderMessage messages[2] = {
        ofDecoderMessage::ofSize(request.number, {50, 50, ofDecoderBudget::PictureKind::ordinary}),
        ofDecoderMessage::ofKept(request.number, {16384, 16384, 4}),
    };
    return write(replyFd, messages, sizeof messages) == sizeof messages ? Status::replied : Status::replyBroken;
}
Status forgeAHugePicture(int, const ofDecoderRequest& request, int replyFd) {
    const ofDecoderMessage declared =
        ofDecoderMessage::ofSize(request.number, {16384, 16384, ofDecoderBudget::PictureKind::ordinary});
    (void)!write(replyFd, &declared, sizeof declared);
    pause();  // and never send it
    return Status::replied;
}
Status stall(int, const ofDecoderRequest&, int) {
    pause();
    return Status::replied;
}
// The largest picture declared, its grant awaited, and then sleep instead of work.
bool grantCame(int replyFd) {
    ofDecoderProtocol::Grant grant{0};
    return read(replyFd, &grant, sizeof grant) == static_cast<ssize_t>(sizeof grant);
}
Status declareTheLargestAndSleep(int, const ofDecoderRequest& request, int replyFd) {
    const ofDecoderMessage declared =
        ofDecoderMessage::ofSize(request.number, {16384, 16384, ofDecoderBudget::PictureKind::ordinary});
    if (write(replyFd, &declared, sizeof declared) == sizeof declared && grantCame(replyFd)) {
        for (;;) {
            sleep(60);
        }
    }
    return Status::replyBroken;
}
// A decode that waits a little more than half a second twice, between stretches of work, and then
// answers as the kit's decoder does.
Status pauseWhileDecoding(int fd, const ofDecoderRequest& request, int replyFd) {
    if (request.kind == ofDecoderProtocol::RequestKind::decode) {
        for (int pause = 0; pause < 2; ++pause) {
            usleep(600000);
            const auto workUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            while (std::chrono::steady_clock::now() < workUntil) {
            }
        }
    }
    return ofPictureReaders::answer(fd, request, replyFd);
}

template <ofDecoderLoop::Work work>
void bodyOf(int socketFd) {
    ofDecoderLoop::serve(socketFd, work);
}

enum class Seen {
    failedLoad,         // no picture at the load
    lostAtResize,       // a picture at the load, lost at its resize: the failed-load line then
    failedLoadOrLost,   // either, as the race between the decoder's end and the game's freeze goes
    sprite,             // the genuine picture
};

struct Misbehaviour {
    const char* name;
    ofDecoderBody body;
    Seen seen;
};

class MisbehaviourTest : public DecoderSandboxTest, public testing::WithParamInterface<Misbehaviour> {};

TEST_P(MisbehaviourTest, EndsAsTheGameExpects) {
    const Misbehaviour& c = GetParam();
    ofDecoderZygote zygote(c.body, ceiling);
    std::unique_ptr<ofDecoderProcess> decoder = zygote.spawn();
    ASSERT_TRUE(decoder);
    const pid_t pid = decoder->pid();
    std::shared_ptr<const ofDecodedPicture> picture = ofDecodePictureWith(std::move(decoder), sprite);
    EXPECT_TRUE(noneLeftUnreaped()) << "a decoder left unreaped after the load";
    if (c.seen == Seen::failedLoad) {
        EXPECT_FALSE(picture);
        EXPECT_TRUE(goneSoon(pid)) << "a failed decoder still runs";
        return;
    }
    if (c.seen == Seen::failedLoadOrLost && !picture) {
        return;
    }
    ASSERT_TRUE(picture);
    // Between requests a decoder is stopped: a spinning one uses no CPU (the stop takes effect as
    // the signal reaches the decoder's CPU).
    char state = 0;
    for (int attempt = 0; attempt < 100 && state != 'T'; ++attempt) {
        const std::string text = procText("/proc/" + std::to_string(pid) + "/stat");
        state = text.empty() ? 0 : text[text.rfind(')') + 2];
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (c.seen != Seen::failedLoadOrLost) {  // one that ended after its reply is reaped by now
        EXPECT_EQ(state, 'T') << "a decoder running between requests";
    }
    ofPixels pixels;
    const bool resized = picture->resized(50, 50, pixels);
    EXPECT_TRUE(noneLeftUnreaped()) << "a decoder left unreaped after the resize";
    if (c.seen == Seen::sprite) {
        EXPECT_TRUE(resized);
        EXPECT_EQ(pixels.getWidth(), 50);
        return;
    }
    EXPECT_FALSE(resized);
    EXPECT_TRUE(picture->lost());
    EXPECT_TRUE(goneSoon(pid)) << "a lost picture's decoder still runs";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, MisbehaviourTest,
    testing::ValuesIn(std::vector<Misbehaviour>{
        {"Genuine", &bodyOf<&ofPictureReaders::answer>, Seen::sprite},
        {"SpinsAfterReplying", &bodyOf<&answerThenSpin>, Seen::lostAtResize},
        {"ExitsAfterReplying", &bodyOf<&answerThenExit>, Seen::failedLoadOrLost},
        {"RepliesAheadOfTheNextRequest", &bodyOf<&answerAndAnswerAhead>, Seen::lostAtResize},
        {"RepliesWithAnotherNumber", &bodyOf<&answerWithAnotherNumber>, Seen::failedLoad},
        {"ForgesTheSize", &bodyOf<&forgeTheSize>, Seen::failedLoad},
        {"DeclaresAHugePictureAndStalls", &bodyOf<&forgeAHugePicture>, Seen::failedLoad},
        {"Stalls", &bodyOf<&stall>, Seen::failedLoad},
        {"PausesForLessThanASecondWhileDecoding", &bodyOf<&pauseWhileDecoding>, Seen::sprite},
    }),
    [](const testing::TestParamInfo<Misbehaviour>& info) { return info.param.name; });

// Pixels the game holds, handed to a decoder to be resized there: the genuine decoder keeps them
// as they are; one that never reads them, or reads them and tells of another size, holds nothing
// and is gone. The pixels are more than the socket holds, so the stalled one blocks the game's
// write until the budget is spent.
Status readThenTellAnotherSize(int, const ofDecoderRequest& request, int replyFd) {
    std::vector<unsigned char> pixels(std::size_t{request.width} * request.height * request.channels);
    if (!ofDecoderSocket::readAll(replyFd, pixels.data(), pixels.size())) {
        return Status::replyBroken;
    }
    const ofDecoderMessage kept =
        ofDecoderMessage::ofKept(request.number, {request.width + 1, request.height, request.channels});
    return write(replyFd, &kept, sizeof kept) == sizeof kept ? Status::replied : Status::replyBroken;
}

struct HoldCase {
    const char* name;
    ofDecoderBody body;
    bool held;
};

class HoldTest : public DecoderSandboxTest, public testing::WithParamInterface<HoldCase> {};

TEST_P(HoldTest, KeepsThePixelsOrEndsTheDecoder) {
    const HoldCase& c = GetParam();
    ofPixels pixels;
    pixels.allocate(1024, 1024, 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels.getData()[i] = static_cast<unsigned char>(i * 7 + i / 3072);
    }
    ofDecoderZygote zygote(c.body, ceiling);
    std::unique_ptr<ofDecoderProcess> decoder = zygote.spawn();
    ASSERT_TRUE(decoder);
    const pid_t pid = decoder->pid();
    const std::shared_ptr<const ofDecodedPicture> held = ofHoldPixelsWith(std::move(decoder), pixels);
    ASSERT_EQ(bool(held), c.held);
    if (!held) {
        EXPECT_TRUE(goneSoon(pid)) << "a decoder that held nothing still runs";
        return;
    }
    ofPixels same;
    ASSERT_TRUE(held->unpacked(same));
    ASSERT_EQ(same.size(), pixels.size());
    EXPECT_TRUE(std::equal(pixels.getData(), pixels.getData() + pixels.size(), same.getData()));
    ofPixels resized;
    EXPECT_TRUE(held->resized(50, 50, resized));
    EXPECT_EQ(resized.getWidth(), 50);
    EXPECT_EQ(resized.getNumChannels(), 3);
}

INSTANTIATE_TEST_SUITE_P(Holds, HoldTest,
                         testing::ValuesIn(std::vector<HoldCase>{
                             {"Genuine", &bodyOf<&ofPictureReaders::answer>, true},
                             {"NeverReadsThePixels", &bodyOf<&stall>, false},
                             {"TellsAnotherSize", &bodyOf<&readThenTellAnotherSize>, false},
                         }),
                         [](const testing::TestParamInfo<HoldCase>& info) { return info.param.name; });

// A request in another version of the wire is refused as one the decoder cannot serve.
TEST_F(DecoderSandboxTest, RequestInAnotherVersionOfTheWireIsRefused) {
    ofDecoderZygote zygote(&bodyOf<&ofPictureReaders::answer>, ceiling);
    std::unique_ptr<ofDecoderProcess> decoder = zygote.spawn();
    ASSERT_TRUE(decoder);
    ofDecoderRequest request = spriteRequest();
    request.version = ofDecoderProtocol::version + 1;
    const int file = open(sprite.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(decoder->begin(request, file, ofDecoderBudget::initialBudget));
    close(file);
    ofDecoderMessage reply;
    ASSERT_TRUE(decoder->readMessage(reply));
    EXPECT_EQ(reply.kind, MessageKind::failed);
    EXPECT_EQ(reply.failure.status, Status::outOfOrder);
    decoder.reset();
    EXPECT_TRUE(noneLeftUnreaped());
}

// A decoder that has stopped working while it owes an answer is ended then, a second on, not once
// its budget is spent by the clock: one that declares the largest picture and sleeps was waited for
// three times the largest picture's processor time.
TEST_F(DecoderSandboxTest, ADecoderThatStopsWorkingIsEndedBeforeItsBudgetIsSpent) {
    ofDecoderZygote zygote(&bodyOf<&declareTheLargestAndSleep>, ofDecoderBudget::ceiling);
    std::unique_ptr<ofDecoderProcess> decoder = zygote.spawn();
    ASSERT_TRUE(decoder);
    const pid_t pid = decoder->pid();
    const double budgetSeconds = ofDecoderBudget::budgetFor(std::uint64_t{16384} * 16384, fs::file_size(sprite)).seconds;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ofDecodePictureWith(std::move(decoder), sprite));
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited.count(), budgetSeconds) << "waited for as long as its processor budget";
    EXPECT_TRUE(goneSoon(pid));
}

// Decoders that fail a picture: at its decode, or at every fetch of its pixels after it.
Status failTheDecode(int, const ofDecoderRequest&, int) { return Status::undecodable; }
Status decodeThenFailEachFetch(int fd, const ofDecoderRequest& request, int replyFd) {
    return request.kind == ofDecoderProtocol::RequestKind::decode ? ofPictureReaders::answer(fd, request, replyFd)
                                                                  : Status::undecodable;
}

// What the kit's error lines were while it ran.
std::string errorLinesOf(void (*use)()) {
    std::ostringstream lines;
    std::streambuf* const saved = std::cerr.rdbuf(lines.rdbuf());
    use();
    std::cerr.rdbuf(saved);
    return lines.str();
}

const std::string fiftyByFifty = std::string(FIXTURES_DIR) + "/rgb-50x50.png";

struct ImageUse {
    const char* name;
    void (*run)();
};

class FailedFetchTest : public DecoderSandboxTest, public testing::WithParamInterface<ImageUse> {};

// A picture whose decoder fails when its pixels are fetched ends, in the image and in the log, as a
// picture whose decode failed: the same lines, whatever the image is used for.
TEST_P(FailedFetchTest, EndsWithTheLinesOfAFailedDecode) {
    ofStartPictureDecoderWith(&bodyOf<&failTheDecode>);
    const std::string failedDecode = errorLinesOf(GetParam().run);
    ofStartPictureDecoderWith(&bodyOf<&decodeThenFailEachFetch>);
    const std::string failedFetch = errorLinesOf(GetParam().run);
    ofStopPictureDecoder();
    EXPECT_NE(failedDecode, "");
    EXPECT_EQ(failedFetch, failedDecode);
}

INSTANTIATE_TEST_SUITE_P(
    Uses, FailedFetchTest,
    testing::ValuesIn(std::vector<ImageUse>{
        {"TheGamesSetUpOfAPictureAlreadyTheSpritesSize",
         [] {
             const ofPictureCache::Pass pass;
             std::vector<ofImage> horde(10);
             for (ofImage& zombie : horde) {
                 zombie.load(fiftyByFifty);
                 zombie.resize(50, 50);
             }
         }},
        {"AResize",
         [] {
             ofImage image;
             image.load(fiftyByFifty);
             image.resize(20, 30);
         }},
        {"ItsPixels",
         [] {
             ofImage image;
             image.load(fiftyByFifty);
             EXPECT_FALSE(image.getPixels().isAllocated());
         }},
        {"ItsPixelsThenAResize",
         [] {
             ofImage image;
             image.load(fiftyByFifty);
             image.getPixels();
             image.resize(50, 50);
         }},
    }),
    [](const testing::TestParamInfo<ImageUse>& info) { return info.param.name; });

// A line of /proc/PID/status: "2" for "Seccomp_filters:\t2"; "" once the process is gone.
std::string statusField(pid_t pid, const std::string& field) {
    std::istringstream lines(procText("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return line.substr(line.find_first_not_of(" \t", field.size() + 1));
        }
    }
    return "";
}

// The zygote runs under its filter and each decoder under its own on top of it; the spare the
// game has not taken is in the zygote's process group, a taken decoder in the game's.
TEST_F(DecoderSandboxTest, FiltersAndProcessGroupsAreAsTheMechanismHasThem) {
    ofDecoderZygote zygote(&bodyOf<&ofPictureReaders::answer>, ceiling);
    std::unique_ptr<ofDecoderProcess> taken = zygote.spawn();
    ASSERT_TRUE(taken);
    pid_t spare = 0;
    for (int attempt = 0; attempt < 1000 && statusField(spare, "Seccomp_filters") != "2"; ++attempt) {
        for (const auto& child : children()) {
            if (child.first != bystander && child.first != zygote.pid() && child.first != taken->pid() &&
                child.second != 'Z') {
                spare = child.first;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(spare, 0);
    for (const pid_t pid : {zygote.pid(), taken->pid(), spare}) {
        EXPECT_EQ(statusField(pid, "Seccomp"), "2") << pid;
        EXPECT_EQ(statusField(pid, "NoNewPrivs"), "1") << pid;
    }
    EXPECT_EQ(statusField(zygote.pid(), "Seccomp_filters"), "1");
    EXPECT_EQ(statusField(taken->pid(), "Seccomp_filters"), "2");
    EXPECT_EQ(statusField(spare, "Seccomp_filters"), "2");
    // Each decoder has its pool of threads, made before its lock-down, and every thread of it runs
    // under both filters, as its first does; the zygote has none.
    EXPECT_EQ(statusField(zygote.pid(), "Threads"), "1");
    for (const pid_t pid : {taken->pid(), spare}) {
        const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
        EXPECT_EQ(static_cast<unsigned>(std::distance(fs::directory_iterator(tasks), {})), 1 + ofDecoderPoolThreads()) << pid;
        for (const auto& task : fs::directory_iterator(tasks)) {
            const pid_t thread = static_cast<pid_t>(std::stol(task.path().filename().string()));
            std::istringstream lines(procText(task.path() / "status"));
            std::string line;
            std::string filters;
            while (std::getline(lines, line)) {
                if (line.rfind("Seccomp_filters:", 0) == 0) {
                    filters = line.substr(line.find_first_not_of(" \t", 16));
                }
            }
            EXPECT_EQ(filters, "2") << "thread " << thread << " of " << pid;
        }
    }
    EXPECT_EQ(getpgid(zygote.pid()), zygote.pid());
    EXPECT_EQ(getpgid(spare), zygote.pid());
    EXPECT_EQ(getpgid(taken->pid()), getpgrp());
}


struct Stretch {
    std::uint64_t bytes = 0;
    std::uint64_t resident = 0;
};

// The parts of a process's heap advised for huge pages (VmFlags "hg" in smaps), in all.
Stretch hugePageHeap(pid_t pid) {
    std::istringstream lines(procText("/proc/" + std::to_string(pid) + "/smaps"));
    Stretch advised;
    Stretch mapping;
    bool heap = false;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        std::uint64_t kib = 0;
        if (first.find('-') != std::string::npos && first.find(':') == std::string::npos) {
            heap = line.find("[heap]") != std::string::npos;
            mapping = {};
        } else if (first == "Size:" && words >> kib) {
            mapping.bytes = kib << 10;
        } else if (first == "Rss:" && words >> kib) {
            mapping.resident = kib << 10;
        } else if (first == "VmFlags:" && heap && (line + " ").find(" hg ") != std::string::npos) {
            advised.bytes += mapping.bytes;
            advised.resident += mapping.resident;
        }
    }
    return advised;
}

// Each spare sets aside a part of its heap for a large picture, advised for huge pages: the
// sprite's decode stays within what the warm-up touched (less than one huge page of it), a
// megapixel picture's pixels go there. Every descriptor the game held for the decoders is closed
// once their pictures are gone.
TEST_F(DecoderSandboxTest, SpareSetsAsideAnUntouchedHeapForALargePicture) {
#ifdef KIT_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer's allocator has no heap of glibc's to set aside";
#endif
    const fs::path folder = fs::temp_directory_path() / ("decoder-heap-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string megapixel = (folder / "megapixel.ppm").string();
    {
        constexpr int width = 1152;
        constexpr int height = 864;
        std::FILE* file = std::fopen(megapixel.c_str(), "wb");
        ASSERT_TRUE(file);
        std::fprintf(file, "P6\n%d %d\n255\n", width, height);
        std::vector<unsigned char> row(width * 3);
        for (int y = 0; y < height; ++y) {
            for (std::size_t x = 0; x < row.size(); ++x) {
                row[x] = static_cast<unsigned char>(x * 7 + static_cast<std::size_t>(y) * 3);
            }
            std::fwrite(row.data(), 1, row.size(), file);
        }
        std::fclose(file);
    }
    const std::size_t descriptorsBefore = std::distance(fs::directory_iterator("/proc/self/fd"), {});
    {
        ofDecoderZygote zygote(&ofServePictures, ceiling);  // the kit's decoders, warmed up as a spare is
        const struct {
            std::string path;
            bool pixelsInTheReserve;
        } loads[] = {{sprite, false}, {megapixel, true}};
        std::vector<std::shared_ptr<const ofDecodedPicture>> held;
        for (const auto& load : loads) {
            std::unique_ptr<ofDecoderProcess> decoder = zygote.spawn();
            ASSERT_TRUE(decoder);
            const pid_t pid = decoder->pid();
            held.push_back(ofDecodePictureWith(std::move(decoder), load.path));
            ASSERT_TRUE(held.back()) << load.path;
            const Stretch advised = hugePageHeap(pid);
            EXPECT_GE(advised.bytes, std::uint64_t{28} << 20) << load.path;
            if (load.pixelsInTheReserve) {
                EXPECT_GE(advised.resident, std::uint64_t{2} << 20) << load.path;
            } else {
                EXPECT_LT(advised.resident, std::uint64_t{2} << 20) << load.path;
            }
        }
    }
    EXPECT_TRUE(noneLeftUnreaped());
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {})), descriptorsBefore);
    fs::remove_all(folder);
}

// The spare the zygote holds ready, not yet taken by the game: a child in the zygote's group.
pid_t untakenSpare(pid_t zygotePid) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        for (const auto& child : children()) {
            if (child.first != zygotePid && child.second != 'Z' && getpgid(child.first) == zygotePid &&
                statusField(child.first, "Seccomp_filters") == "2") {
                return child.first;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// The zygote the game's loads use: the child that leads a group of its own.
pid_t gamesZygote() {
    for (const auto& child : children()) {
        if (child.first != bystander && getpgid(child.first) == child.first) {
            return child.first;
        }
    }
    return 0;
}

struct HandOver {
    const char* name;
    const char* target;  // what img.jpg links to; "" for an empty file of its own
    bool handedOver;
};

class HandOverTest : public DecoderSandboxTest, public testing::WithParamInterface<HandOver> {};

// The game hands a decoder a regular file with bytes in it on a file system that stores files, and
// nothing else: not /proc/self/mem, whose descriptor reads the game's live memory wherever the
// decoder seeks, nor a file the kernel makes up, nor an empty file. Those fail as any other file
// the game refuses, before a decoder is taken: the spare stays the zygote's.
TEST_P(HandOverTest, OnlyFilesThatHoldPictures) {
    const HandOver& c = GetParam();
    const fs::path folder = fs::temp_directory_path() / ("decoder-hand-over-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path picture = folder / "img.jpg";
    if (*c.target) {
        if (!fs::exists(c.target)) {
            fs::remove_all(folder);
            GTEST_SKIP() << c.target << " is not there to link to";
        }
        fs::create_symlink(c.target, picture);
    } else {
        std::ofstream{picture};
    }
    ofStartPictureDecoder();
    const pid_t zygote = gamesZygote();
    ASSERT_GT(zygote, 0);
    const pid_t spare = untakenSpare(zygote);
    ASSERT_GT(spare, 0);
    const std::shared_ptr<const ofDecodedPicture> decoded = ofDecodePicture(picture.string());
    EXPECT_EQ(bool(decoded), c.handedOver);
    EXPECT_EQ(getpgid(spare) != zygote, c.handedOver) << "the spare was taken: " << getpgid(spare);
    ofStopPictureDecoder();
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Files, HandOverTest,
                         testing::ValuesIn(std::vector<HandOver>{
                             {"ThePicture", FIXTURES_DIR "/baseline.jpg", true},
                             {"TheGamesMemory", "/proc/self/mem", false},
                             {"TheGamesEnvironment", "/proc/self/environ", false},
                             {"AKernelSetting", "/sys/kernel/mm/transparent_hugepage/enabled", false},
                             {"AnEmptyFile", "", false},
                         }),
                         [](const testing::TestParamInfo<HandOver>& info) { return info.param.name; });

// Zygotes that end as they fork a spare, before the game is told of it: a spare that ends as its
// socket closes, and one that stays.
template <bool spareStays>
void endingAsItForks(const ofZygoteDecoders& decoders) {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) == 0 &&
        syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr) == 0) {
        ofDecoderLockDown(sockets[1], decoders.game, decoders.addressSpace);
        if (spareStays) {
            pause();
        }
        decoders.body(ofDecoderSocketFd);
    }
    _exit(1);
}

// A zygote of another build: the spare it hands over speaks another version of the wire. It waits
// for the game to go once it has told of it.
void handingOverAnotherWire(const ofZygoteDecoders& decoders) {
    char asked = 0;
    int sockets[2];
    if (recv(ofZygoteControlFd, &asked, 1, 0) == 1 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) == 0) {
        ofSpareMessage spare;
        spare.version = ofDecoderProtocol::version + 1;
        spare.pid = static_cast<pid_t>(syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
        if (spare.pid == 0) {
            ofDecoderLockDown(sockets[1], decoders.game, decoders.addressSpace);
            decoders.body(ofDecoderSocketFd);
            _exit(0);
        }
        ofDecoderSocket::sendWithDescriptor(ofZygoteControlFd, &spare, sizeof spare, sockets[0]);
        while (recv(ofZygoteControlFd, &asked, 1, 0) == 1) {
        }
    }
    _exit(1);
}

struct ZygoteDeath {
    const char* name;
    ofZygoteBody body;
    bool killedFromOutside;  // at once after the first decoder is taken, most often as it forks the next
};

class ZygoteDeathTest : public DecoderSandboxTest, public testing::WithParamInterface<ZygoteDeath> {};

// A zygote that dies is reaped with every spare it forked that the game had not taken, whether or
// not it told of it, and no decoder comes from it again; a decoder taken before runs on.
TEST_P(ZygoteDeathTest, LeavesNothingAndLoadsFailFromThenOn) {
    const ZygoteDeath& c = GetParam();
    ofDecoderZygote zygote(&bodyOf<&ofPictureReaders::answer>, ceiling, c.body);
    std::unique_ptr<ofDecoderProcess> taken = zygote.spawn();
    ASSERT_EQ(bool(taken), c.killedFromOutside);
    if (c.killedFromOutside) {
        kill(zygote.pid(), SIGKILL);
    }
    for (int attempt = 0; attempt < 1000 && zygote.usable(); ++attempt) {
        zygote.reapIfDead();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(zygote.usable());
    EXPECT_FALSE(zygote.spawn());
    EXPECT_FALSE(ofDecodePictureWith(zygote.spawn(), sprite));
    if (taken) {
        EXPECT_TRUE(ofDecodePictureWith(std::move(taken), sprite));
    }
    ofReapPictureDecoders();
    std::vector<pid_t> left;
    for (int attempt = 0; attempt < 200; ++attempt) {
        left.clear();
        for (const auto& child : children()) {
            if (child.first != bystander) {
                left.push_back(child.first);
            }
        }
        if (left.empty()) {
            break;
        }
        ofReapPictureDecoders();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(left.empty()) << left.size() << " processes left, the first " << left.front() << ": "
                              << procText("/proc/" + std::to_string(left.front()) + "/stat");
}

INSTANTIATE_TEST_SUITE_P(
    Zygotes, ZygoteDeathTest,
    testing::ValuesIn(std::vector<ZygoteDeath>{
        {"KilledFromOutside", &ofForkDecoders, true},
        {"EndsAsItForksASpareThatEnds", &endingAsItForks<false>, false},
        {"EndsAsItForksASpareThatStays", &endingAsItForks<true>, false},
        {"HandsOverASpareOfAnotherWire", &handingOverAnotherWire, false},
    }),
    [](const testing::TestParamInfo<ZygoteDeath>& info) { return info.param.name; });

}  // namespace
