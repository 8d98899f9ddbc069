// The wire between the game and a picture decoder, read by both processes: what the game asks,
// the messages of a reply, the grant, and the exit codes of the zygote and the decoders; the
// budgets and limits are ofPictureLimits'. Every request carries a random number of its own, and
// every message of its reply carries the same number: a decoder cannot answer a request before it
// has it. Every request, and each decoder's hand-over to the game (ofSpareMessage), carries the
// wire's version.
//
// A decoder serves one picture: the decode of a file, or pixels the game held, then the resizes of
// that picture the game asks for.
//
//   decode   game -> decoder  Request{decode, number, formatFromName, fileBytes}, the open file as
//                             SCM_RIGHTS
//            decoder -> game  Message{size, number, SizeMessage}: the size the header declares,
//                             and the kind of picture, which tells what its decode takes for each
//                             pixel
//            game -> decoder  for a picture beyond the first budget (withinFirstBudget): the
//                             Grant, once the game has raised the budget to that size; a smaller
//                             picture waits for none
//            decoder -> game  Message{kept, number, Shape}: decoded, and kept
//   hold     game -> decoder  Request{hold, number, width, height, channels}, then the pixels as
//                             ofPixels holds them
//            decoder -> game  Message{kept, number, Shape}: kept, to be resized
//   resize   game -> decoder  Request{resize, number, width, height}; width and height 0 for the
//                             picture at its own size
//            decoder -> game  Message{pixels, number, Shape} and the pixels as ofPixels holds
//                             them: rows top first, red before blue, no padding
//
// Instead of a message it owes, a decoder that has no picture sends Message{failed, number,
// Failure}.
#pragma once

#include "wire/ofFileFormat.h"
#include "wire/ofPictureLimits.h"

#include <cstdint>

#include <unistd.h>

namespace ofDecoderProtocol {

constexpr std::uint32_t version = 1;

enum class RequestKind : std::uint32_t {
    decode = 0x4f434544,  // "DECO"
    hold = 0x444c4f48,    // "HOLD"
    resize = 0x5a495352,  // "RSIZ"
};

enum class MessageKind : std::uint32_t {
    size = 0x455a4953,    // "SIZE"
    kept = 0x5450454b,    // "KEPT"
    pixels = 0x4c584950,  // "PIXL"
    failed = 0x4c494146,  // "FAIL"
};

// What became of a request in the decoder: replied, or the status of its failed reply.
enum class Status : std::uint32_t {
    replied = 0,
    refused = 2,      // no format the decoder reads, or refused by the header checks
    undecodable = 3,  // the decoder could not decode it, or not resize it
    replyBroken = 4,  // the socket failed
    outOfOrder = 5,   // a request this decoder cannot serve
};

// The size a header declares, and the kind of picture, which tells what its decode costs.
struct SizeMessage {
    std::uint32_t width;
    std::uint32_t height;
    ofDecoderBudget::PictureKind kind;
};

// A picture's shape: kept, or of the pixels that follow.
struct Shape {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t channels;
};

struct Failure {
    Status status;
};

// The grant: sent by the game once it has raised the budget.
struct Grant {
    std::uint8_t granted = 1;
};

// A decoder's first word, to the zygote, once it is locked down (its pool of threads made) and
// warmed up: the zygote hands it to the game only then, so that the game never measures, limits
// or asks a decoder that is still making itself.
struct Ready {
    std::uint8_t ready = 2;
};

// The exit codes of a zygote or a decoder that cannot go on, for whoever reads them as it is
// reaped or in a debugger.
enum class ExitCode : int {
    noLibraries = 120,         // the zygote could not load the decoders' libraries or compile its filters
    noFilter = 121,            // the filter could not be installed
    notTheGamesChild = 122,    // the parent is not the game
    descriptorsNotKept = 123,  // the descriptors could not be set up as the lock-down keeps them
    failureUnsent = 124,       // a decoder could not send a failed reply
    noSizeOrGroup = 125,       // the zygote could not read its size or lead a process group
    noSocketPair = 126,        // the zygote could not make a decoder's socket
    handOverFailed = 127,      // the zygote could not fork a decoder or hand its socket over
    noThreads = 119,           // a decoder could not make its pool of threads
};

[[noreturn]] inline void exitWith(ExitCode code) { _exit(static_cast<int>(code)); }

}  // namespace ofDecoderProtocol

struct ofDecoderRequest {
    std::uint32_t version = ofDecoderProtocol::version;
    ofDecoderProtocol::RequestKind kind = ofDecoderProtocol::RequestKind::decode;
    std::uint32_t number = 0;
    ofFileFormat formatFromName = ofFileFormat::none;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;  // of held pixels
    std::uint32_t unused = 0;
    std::uint64_t fileBytes = 0;  // the decoder cannot look its file up, so it is told its length
};

// Every message of a reply has this one size: its kind says which of the others it holds.
struct ofDecoderMessage {
    ofDecoderProtocol::MessageKind kind = ofDecoderProtocol::MessageKind::failed;
    std::uint32_t number = 0;
    union {
        ofDecoderProtocol::SizeMessage size;
        ofDecoderProtocol::Shape kept;
        ofDecoderProtocol::Shape pixels;
        ofDecoderProtocol::Failure failure{};
    };

    static ofDecoderMessage ofSize(std::uint32_t number, ofDecoderProtocol::SizeMessage size) {
        ofDecoderMessage message(ofDecoderProtocol::MessageKind::size, number);
        message.size = size;
        return message;
    }
    static ofDecoderMessage ofKept(std::uint32_t number, ofDecoderProtocol::Shape kept) {
        ofDecoderMessage message(ofDecoderProtocol::MessageKind::kept, number);
        message.kept = kept;
        return message;
    }
    static ofDecoderMessage ofPixels(std::uint32_t number, ofDecoderProtocol::Shape pixels) {
        ofDecoderMessage message(ofDecoderProtocol::MessageKind::pixels, number);
        message.pixels = pixels;
        return message;
    }
    static ofDecoderMessage ofFailure(std::uint32_t number, ofDecoderProtocol::Status status) {
        ofDecoderMessage message(ofDecoderProtocol::MessageKind::failed, number);
        message.failure = {status};
        return message;
    }

    ofDecoderMessage() = default;

private:
    ofDecoderMessage(ofDecoderProtocol::MessageKind kind, std::uint32_t number) : kind(kind), number(number) {}
};
static_assert(sizeof(ofDecoderMessage) == 20, "a message's size is the wire's");
