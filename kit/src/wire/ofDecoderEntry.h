// Where the zygote's and the decoders' lives begin: the game forks the zygote and calls
// ofRunZygote in the child; the zygote forks each decoder and runs its body. Declared here, where
// both sides meet, and defined in decoder/, which the game's code never includes.
#pragma once

#include "wire/ofDecoderProtocol.h"

#include <cstdint>

#include <sys/types.h>

// A decoder's whole life after its lock-down, given its socket.
using ofDecoderBody = void (*)(int socketFd);

// What the zygote forks decoders with: their body, their parent, and their address space.
struct ofZygoteDecoders {
    ofDecoderBody body;
    pid_t game;
    std::uint64_t addressSpace;
    unsigned threads;  // in each decoder's pool
};
// The zygote's whole life after its lock-down.
using ofZygoteBody = void (*)(const ofZygoteDecoders& decoders);

// What the zygote tells the game of each decoder it forked, in the wire's version; the decoder's
// socket comes with it.
struct ofSpareMessage {
    std::uint32_t version = ofDecoderProtocol::version;
    pid_t pid = -1;
};

// The zygote, in the child the game forked: loads the decoders' libraries, prepares the policy,
// locks itself down to controlFd and runs body, which forks decoders of decoderBody whose memory
// the budgets' ceilingBytes bound. Ends the child with one of the zygote's exit codes on failure.
[[noreturn]] void ofRunZygote(int controlFd, pid_t game, ofDecoderBody decoderBody, std::uint64_t ceilingBytes,
                              ofZygoteBody body);

// The kit's zygote body: forks a spare decoder for each ask of the game's and hands it over,
// until the game goes.
[[noreturn]] void ofForkDecoders(const ofZygoteDecoders& decoders);

// The kit's decoder body: the warm-up as a spare, then the readers' answer to each request.
void ofServePictures(int socketFd);
