// The zygote: its loop, which forks each decoder and hands its socket to the game (run by the
// zygote), and the game's side of it, which asks for decoders and ends the zygote (run by the
// game). Decoders are forks without exec of the zygote: they start at once, with the zygote's
// memory, which is the game's as it was before its window existed.
#include "game/sandbox/ofDecoderZygote.h"

#include "decoder/ofDecoderModule.h"
#include "decoder/ofDecoderPolicy.h"

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long the game waits for the zygote's spare, which it forked ahead: the zygote is trusted,
// and only a zygote that is gone or stuck takes longer.
constexpr int spareWaitMs = 5000;

// What the zygote tells the game of each decoder it forked; the decoder's socket comes with it.
struct SpareMessage {
    pid_t pid = -1;
};

// A fork whose parent is the zygote's parent, the game: the game can then kill, stop and reap it.
pid_t forkAsSibling() {
    return static_cast<pid_t>(syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace

void ofDecoderZygote::forkDecoders(const Decoders& decoders) {
    for (;;) {
        char asked = 0;
        ssize_t got = 0;
        do {
            got = recv(ofZygoteControlFd, &asked, 1, 0);
        } while (got < 0 && errno == EINTR);
        if (got != 1) {
            _exit(0);  // the game has gone, or is done with decoding
        }
        int sockets[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
            _exit(126);
        }
        SpareMessage spare;
        spare.pid = forkAsSibling();
        if (spare.pid == 0) {
            ofDecoderLockDown(sockets[1], decoders.game, decoders.addressSpace);
            decoders.body(ofDecoderSocketFd);
            _exit(0);
        }
        close(sockets[1]);
        const bool sent =
            spare.pid > 0 && ofDecoderProcess::sendWithDescriptor(ofZygoteControlFd, &spare, sizeof spare, sockets[0]);
        close(sockets[0]);
        if (!sent) {
            _exit(127);
        }
    }
}

ofDecoderZygote::ofDecoderZygote(ofDecoderProcess::Body decoderBody, ofDecoderProtocol::Budget ceiling, Body body)
    : ceiling(ceiling) {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
        return;
    }
    const pid_t game = getpid();
    zygote = fork();
    if (zygote == 0) {
        close(sockets[0]);
        // The decoders' libraries, loaded here rather than in the game, which never calls them:
        // their loading runs beside the game's start. Without them the zygote ends, and every load
        // fails, as when it dies.
        const ofDecoderLibraries* libraries = ofDecoderModule::load();
        if (!libraries || !ofPrepareDecoderPolicy(*libraries)) {
            _exit(120);
        }
        // Each decoder's address space starts from the zygote's, which is measured before the
        // lock-down: its filter opens no file.
        std::uint64_t addressSpace = 0;
        std::uint64_t resident = 0;
        if (!ofDecoderProcess::memoryOf(getpid(), addressSpace, resident) || setpgid(0, 0) != 0) {
            _exit(125);
        }
        ofZygoteLockDown(sockets[1], game);
        body(Decoders{decoderBody, game, addressSpace + ceiling.bytes});
        _exit(0);
    }
    close(sockets[1]);
    if (zygote < 0) {
        close(sockets[0]);
        return;
    }
    // Its process group, made here too so that it exists before the game may end it: the zygote
    // makes it itself before it forks.
    setpgid(zygote, zygote);
    controlFd = sockets[0];
    if (!askForSpare()) {
        stop();
    }
}

ofDecoderZygote::~ofDecoderZygote() { stop(); }

bool ofDecoderZygote::askForSpare() {
    const char ask = 1;
    spareAsked = zygote > 0 && send(controlFd, &ask, 1, MSG_NOSIGNAL) == 1;
    return spareAsked;
}

std::unique_ptr<ofDecoderProcess> ofDecoderZygote::receiveSpare() {
    spareAsked = false;
    pollfd ready{controlFd, POLLIN, 0};
    int count = 0;
    do {
        count = poll(&ready, 1, spareWaitMs);
    } while (count < 0 && errno == EINTR);
    SpareMessage spare;
    int socketFd = -1;
    if (count != 1 || !ofDecoderProcess::receiveWithDescriptor(controlFd, &spare, sizeof spare, socketFd)) {
        return nullptr;
    }
    // Taken from the zygote's process group into the game's, so that the zygote's end leaves it
    // running; one that cannot be is left to that end (stop follows).
    if (spare.pid <= 0 || socketFd < 0 || setpgid(spare.pid, getpgrp()) != 0) {
        if (socketFd >= 0) {
            close(socketFd);
        }
        return nullptr;
    }
    return std::make_unique<ofDecoderProcess>(spare.pid, socketFd, ceiling);
}

std::unique_ptr<ofDecoderProcess> ofDecoderZygote::spawn(NextSpare next) {
    ofDecoderProcess::reapKilled(false);
    // No spare asked for: loads of several files come together, and the next may come at once.
    const bool together = !spareAsked;
    if (zygote <= 0 || (together && !askForSpare())) {
        stop();
        return nullptr;
    }
    std::unique_ptr<ofDecoderProcess> decoder = receiveSpare();
    if (!decoder || ((next == NextSpare::now || together) && !askForSpare())) {
        stop();
        return nullptr;
    }
    return decoder;
}

void ofDecoderZygote::prepareSpare() {
    if (zygote > 0 && !spareAsked && !askForSpare()) {
        stop();
    }
}

void ofDecoderZygote::reapIfDead() {
    siginfo_t info{};
    if (zygote > 0 && (waitid(P_PID, static_cast<id_t>(zygote), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)) {
        stop();
    }
}

void ofDecoderZygote::stop() {
    if (zygote > 0) {
        // The zygote's process group holds the zygote and every spare it forked that the game has
        // not taken, whether or not the zygote told of it (it may have died in between): all of
        // them children of the game's, and nothing else. The group lives on while the zygote,
        // its leader, is unreaped, so the signal reaches nobody else's processes.
        kill(-zygote, SIGKILL);
        kill(zygote, SIGKILL);
        pid_t reaped = 0;
        do {
            reaped = waitpid(-zygote, nullptr, 0);
        } while (reaped > 0 || (reaped < 0 && errno == EINTR));
        zygote = -1;
    }
    spareAsked = false;
    if (controlFd >= 0) {
        close(controlFd);
        controlFd = -1;
    }
    ofDecoderProcess::reapKilled(true);
}
