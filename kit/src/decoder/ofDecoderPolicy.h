// What a picture decoder and the zygote that forks it may do, and the lock-downs that hold them to
// that: the decoder's run in the decoder as it starts, before it touches a file; the zygote's run
// in the zygote as it starts. A decoder keeps /dev/null as 0 to 2, its socket to the game and the
// one file it is handed; it cannot write files, dump core or grow past the game's budget; it dies
// with the game; and its seccomp filter allows reading, writing its reply, memory that is never
// executable, and the time. The zygote's filter allows that, and its control socket, making a
// socket pair and forking a decoder as the game's child, and the decoder's lock-down. Everything
// else fails with EPERM. The filters' rules are in ofDecoderFilters.cpp, in the decoders' libraries
// module, which compiles them.
#pragma once

#include <cstdint>

#include <sys/types.h>

// The decoder's descriptors: 0 to 2 are /dev/null, then its socket, then its file while it has one.
constexpr int ofDecoderSocketFd = 3;
constexpr int ofDecoderFileLimit = 5;

// The zygote's descriptors: 0 to 2 are /dev/null, then its control socket to the game.
constexpr int ofZygoteControlFd = 3;

struct ofDecoderLibraries;

// Compiles both filters with the decoders' libraries, in the zygote before its lock-down, so that
// each decoder only installs its own. False when either could not be compiled.
bool ofPrepareDecoderPolicy(const ofDecoderLibraries& libraries);

// In the decoder, forked by the zygote: keeps socketFd (above ofDecoderSocketFd) as
// ofDecoderSocketFd and the zygote's /dev/null, closes every other descriptor, sets the limits
// (the address space to addressSpace), dies with parent, installs the filter on top of the
// zygote's. A decoder that cannot be locked down ends at once.
void ofDecoderLockDown(int socketFd, pid_t parent, std::uint64_t addressSpace);

// In the zygote: keeps controlFd as ofZygoteControlFd and /dev/null, closes every other
// descriptor (the game's output and display connection among them), writes no files or core
// dumps, dies with the game, and installs the zygote's filter. A zygote that cannot be locked
// down ends at once.
void ofZygoteLockDown(int controlFd, pid_t game);
