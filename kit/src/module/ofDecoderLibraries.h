// The decoders' libraries (libheif, libjxl and their codecs, libseccomp): a module of the kit's own
// that the zygote loads after it is forked and before its lock-down, so that the game's own process
// never loads them (ofDecoderModule). Its one entry point returns this table; the module calls
// nothing of the program's but what the table's callers pass in. Run by the zygote and the
// decoders; compiled into the module (ofDecoderLibrariesEntry.cpp) and the kit alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include <linux/filter.h>

class ofPixels;

struct ofDecoderLibraries {
    // Which of the kit's filters compileFilter makes.
    enum Filter : int { decoderFilter = 0, zygoteFilter = 1 };

    // This header's layout, checked as the module is loaded: a module of another build is refused.
    std::uint32_t layout;

    // Sets the readers' libraries up once (libheif opens and maps its codec plugins here, since a
    // decoder may open no file and map no code). False when they cannot be.
    bool (*prepare)();

    // The filter compiled to the program the kernel takes, its instructions written to program;
    // their count, or 0 when it does not fit in capacity or libseccomp fails.
    std::size_t (*compileFilter)(Filter filter, sock_filter* program, std::size_t capacity);

    // The reader whose signature the file's start holds (ofPictureReaders' words), or 0.
    std::uint32_t (*readerByContent)(const unsigned char* bytes, std::size_t length);

    // A reader of that kind over the file's bytes, its header read and nothing decoded; the size
    // it declares (0 x 0 when the header could not be read). nullptr when none could be made.
    void* (*openReader)(std::uint32_t reader, const unsigned char* bytes, std::size_t length, std::uint64_t* width,
                        std::uint64_t* height);
    // Decodes the reader's picture to 8 bits a channel, rows top first, into picture.
    bool (*decode)(void* reader, ofPixels* picture);
    void (*closeReader)(void* reader);
};

constexpr std::uint32_t ofDecoderLibrariesLayout = 1;

extern "C" const ofDecoderLibraries* ofDecoderLibrariesEntry();
