// The decoders' libraries (FreeImage and the libraries it pulls in, libheif, libjxl and their
// codecs, libseccomp): a module of the kit's own that the zygote loads after it is forked and
// before its lock-down, so that the game's own process never loads them (ofDecoderModule). Its one
// entry point returns this table; the module calls nothing of the program's but what the table's
// callers pass in. Run by the zygote and the decoders; compiled into the module
// (ofDecoderLibrariesEntry.cpp) and the kit alike.
#pragma once

#include "wire/ofDecoderProtocol.h"

#include <cstddef>
#include <cstdint>

#include <linux/filter.h>

struct ofDecoderLibraries {
    // Which of the kit's filters compileFilter makes.
    enum Filter : int { decoderFilter = 0, zygoteFilter = 1 };

    // This header's layout, checked as the module is loaded: a module of another build is refused.
    std::uint32_t layout;

    // Sets the readers' libraries up once (libheif opens and maps its codec plugins here, since a
    // decoder may open no file and map no code). False when they cannot be.
    bool (*prepare)();

    // Makes the readers' pool of threads, in a decoder before its lock-down, after which it can make
    // no thread: count threads beside the decoder's own, for libjxl. False when they could not be made.
    bool (*startThreads)(unsigned count);

    // The filter compiled to the program the kernel takes, its instructions written to program;
    // their count, or 0 when it does not fit in capacity or libseccomp fails.
    std::size_t (*compileFilter)(Filter filter, sock_filter* program, std::size_t capacity);

    // A spare decoder's warm-up before its first request: the readers' path run once.
    void (*warmUp)();

    // The decoder's answer to each request (ofDecoderLoop::Work).
    ofDecoderProtocol::Status (*answer)(int fileFd, const ofDecoderRequest& request, int replyFd);
};

constexpr std::uint32_t ofDecoderLibrariesLayout = 3;

extern "C" const ofDecoderLibraries* ofDecoderLibrariesEntry();
