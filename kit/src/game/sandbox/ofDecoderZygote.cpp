// The zygote, seen from the game: its fork, the asks for decoders and the zygote's end. Run by the
// game; the zygote's own life is decoder/ofZygoteLoop.
#include "game/sandbox/ofDecoderZygote.h"

#include "wire/ofDecoderSocket.h"

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long the game waits for the zygote's spare, which it forked ahead: the zygote is trusted,
// and only a zygote that is gone or stuck takes longer.
constexpr int spareWaitMs = 5000;

}  // namespace

ofDecoderZygote::ofDecoderZygote(ofDecoderBody decoderBody, ofDecoderBudget::Budget ceiling, ofZygoteBody body)
    : ceiling(ceiling) {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
        return;
    }
    const pid_t game = getpid();
    zygote = fork();
    if (zygote == 0) {
        close(sockets[0]);
        ofRunZygote(sockets[1], game, decoderBody, ceiling.bytes, body);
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
    ofSpareMessage spare;
    int socketFd = -1;
    if (count != 1 || !ofDecoderSocket::receiveWithDescriptor(controlFd, &spare, sizeof spare, socketFd)) {
        return nullptr;
    }
    // Taken from the zygote's process group into the game's, so that the zygote's end leaves it
    // running; one that cannot be is left to that end (stop follows).
    if (spare.version != ofDecoderProtocol::version || spare.pid <= 0 || socketFd < 0 ||
        setpgid(spare.pid, getpgrp()) != 0) {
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
