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

#include <sched.h>
#include <sys/types.h>

// The decoder's descriptors: 0 to 2 are /dev/null, then its socket, then its file while it has one.
constexpr int ofDecoderSocketFd = 3;
constexpr int ofDecoderFileLimit = 5;

// The zygote's descriptors: 0 to 2 are /dev/null, then its control socket to the game.
constexpr int ofZygoteControlFd = 3;

// The flags with which the C library makes a thread (pthread_create), and the only thread the
// zygote's filter lets through: each decoder makes its pool so before its lock-down.
constexpr unsigned long ofThreadCloneFlags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SYSVSEM | CLONE_SIGHAND |
                                             CLONE_THREAD | CLONE_SETTLS | CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;
// Most threads in a decoder's pool, beside its own: one for each processor the zygote may run on,
// up to this many.
constexpr unsigned ofMostDecoderThreads = 16;

struct ofDecoderLibraries;

// Compiles both filters with the decoders' libraries, in the zygote before its lock-down, so that
// each decoder only installs its own. False when either could not be compiled.
bool ofPrepareDecoderPolicy(const ofDecoderLibraries& libraries);

// In the decoder, forked by the zygote: keeps socketFd (above ofDecoderSocketFd) as
// ofDecoderSocketFd and the zygote's /dev/null, closes every other descriptor, sets the limits
// (the address space to addressSpace), dies with parent, has the readers make their pool of
// threads (none when threads is 0), and installs the filter on top of the zygote's, on every
// thread. A decoder that cannot be locked down ends at once.
void ofDecoderLockDown(int socketFd, pid_t parent, std::uint64_t addressSpace, unsigned threads = 0);

// The threads a decoder's pool should have: one for each processor this process may run on (the
// zygote's, before its lock-down), at most ofMostDecoderThreads.
unsigned ofDecoderPoolThreads();

// In the zygote: keeps controlFd as ofZygoteControlFd and /dev/null, closes every other
// descriptor (the game's output and display connection among them), writes no files or core
// dumps, dies with the game, and installs the zygote's filter. A zygote that cannot be locked
// down ends at once.
void ofZygoteLockDown(int controlFd, pid_t game);
