// The zygote's life: its set-up in the child the game forked (the decoders' libraries, the
// policy, its lock-down) and its loop, which forks each decoder and hands its socket to the game.
// Run by the zygote. Decoders are forks without exec of the zygote: they start at once, with the
// zygote's memory, which is the game's as it was before its window existed.
#include "wire/ofDecoderEntry.h"

#include "decoder/ofDecoderModule.h"
#include "decoder/ofDecoderPolicy.h"
#include "shared/ofProcessMemory.h"
#include "wire/ofDecoderSocket.h"

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A fork whose parent is the zygote's parent, the game: the game can then kill, stop and reap it.
pid_t forkAsSibling() {
    return static_cast<pid_t>(syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace

void ofRunZygote(int controlFd, pid_t game, ofDecoderBody decoderBody, std::uint64_t ceilingBytes, ofZygoteBody body) {
    // The decoders' libraries, FreeImage among them, loaded and set up here rather than in the
    // game, which never calls them: their loading runs beside the game's start. Without them the
    // zygote ends, and every load fails, as when it dies.
    const ofDecoderLibraries* libraries = ofDecoderModule::load();
    if (!libraries || !ofPrepareDecoderPolicy(*libraries)) {
        ofDecoderProtocol::exitWith(ofDecoderProtocol::ExitCode::noLibraries);
    }
    // Each decoder's address space starts from the zygote's, which is measured before the
    // lock-down: its filter opens no file.
    std::uint64_t addressSpace = 0;
    std::uint64_t resident = 0;
    if (!ofProcessMemoryOf(getpid(), addressSpace, resident) || setpgid(0, 0) != 0) {
        ofDecoderProtocol::exitWith(ofDecoderProtocol::ExitCode::noSizeOrGroup);
    }
    const unsigned threads = ofDecoderPoolThreads();
    ofZygoteLockDown(controlFd, game);
    body(ofZygoteDecoders{decoderBody, game, addressSpace + ceilingBytes, threads});
    _exit(0);
}

void ofForkDecoders(const ofZygoteDecoders& decoders) {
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
            ofDecoderProtocol::exitWith(ofDecoderProtocol::ExitCode::noSocketPair);
        }
        ofSpareMessage spare;
        spare.pid = forkAsSibling();
        if (spare.pid == 0) {
            ofDecoderLockDown(sockets[1], decoders.game, decoders.addressSpace, decoders.threads);
            decoders.body(ofDecoderSocketFd);
            _exit(0);
        }
        close(sockets[1]);
        // Handed over once it is ready; one that died on the way is handed over all the same, and
        // the game finds it dead.
        ofDecoderProtocol::Ready ready{0};
        do {
            got = spare.pid > 0 ? read(sockets[0], &ready, sizeof ready) : 0;
        } while (got < 0 && errno == EINTR);
        const bool sent = spare.pid > 0 &&
                          ofDecoderSocket::sendWithDescriptor(ofZygoteControlFd, &spare, sizeof spare, sockets[0]);
        close(sockets[0]);
        if (!sent) {
            ofDecoderProtocol::exitWith(ofDecoderProtocol::ExitCode::handOverFailed);
        }
    }
}
