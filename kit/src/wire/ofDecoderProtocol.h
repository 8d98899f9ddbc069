// The wire between the game and a picture decoder, read by both processes: what the game asks,
// the messages of a reply, the budgets of time and memory a request gets, and the grant. Every
// request carries a random number of its own, and every message of its reply carries the same
// number: a decoder cannot answer a request before it has it.
//
// A decoder serves one file: one decode, then the resizes of that picture the game asks for.
//
//   decode   game -> decoder  {decodeKind, number, format, fileBytes}, the open file as SCM_RIGHTS
//            decoder -> game  {sizeKind, number, width, height, kind}: the size the header
//                             declares, and the kind of picture, which tells what its decode
//                             takes for each pixel
//            game -> decoder  for a picture beyond pixelsWithinFirstBudget: the grant byte, once
//                             the game has raised the budget to that size; a smaller picture waits
//                             for none
//            decoder -> game  {keptKind, number, width, height, channels}: decoded, and kept
//   resize   game -> decoder  {resizeKind, number, width, height}; width and height 0 for the
//                             picture at its own size
//            decoder -> game  {pixelsKind, number, width, height, channels} and the pixels as
//                             ofPixels holds them: rows top first, red before blue, no padding
//
// Instead of a message it owes, a decoder that has no picture sends {failedKind, number, status}.
#pragma once

#include "wire/ofFileFormat.h"

#include <cstdint>

struct ofDecoderRequest {
    std::uint32_t kind = 0;
    std::uint32_t number = 0;
    ofFileFormat formatFromName = ofFileFormat::none;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t fileBytes = 0;  // the decoder cannot look its file up, so it is told its length
};

struct ofDecoderMessage {
    std::uint32_t kind = 0;
    std::uint32_t number = 0;
    std::uint32_t values[3] = {};
};

namespace ofDecoderProtocol {

constexpr std::uint32_t decodeKind = 0x4f434544;  // "DECO"
constexpr std::uint32_t resizeKind = 0x5a495352;  // "RSIZ"

constexpr std::uint32_t sizeKind = 0x455a4953;    // "SIZE"
constexpr std::uint32_t keptKind = 0x5450454b;    // "KEPT"
constexpr std::uint32_t pixelsKind = 0x4c584950;  // "PIXL"
constexpr std::uint32_t failedKind = 0x4c494146;  // "FAIL"

// The statuses of a failed reply, for whoever follows one in a debugger.
constexpr int refused = 2;      // no format FreeImage reads, or refused by the header checks
constexpr int undecodable = 3;  // FreeImage could not decode it, or not resize it
constexpr int replyBroken = 4;  // the socket failed
constexpr int outOfOrder = 5;   // a request this decoder cannot serve

struct Budget {
    double seconds = 0;  // the decoder's processor time; the game waits at most three times as long
    std::uint64_t bytes = 0;  // memory beyond what the process held when the request began
};

// The budget before a picture's size is known: enough for a header and any picture up to
// pixelsWithinFirstBudget, and little enough that a small file that makes the decoder run away
// ends well within a second. The decoder maps its whole file, so the file's length is added.
constexpr Budget initialBudget{1.0, std::uint64_t{64} << 20};
constexpr std::uint64_t pixelsWithinFirstBudget = std::uint64_t{1} << 20;
// Once the header has declared the size, each pixel adds time and memory, as much as the decode of
// its kind of picture takes, measured on 4000 x 3000 pictures, with room to spare (the time is the
// decoder's processor time, which other work on the machine does not take from it): an 8-bit
// JPEG takes 13 ns and 3 bytes of address space a pixel (a progressive one 6 bytes), an OpenEXR,
// decoded and tone mapped, 150 ns and 28 bytes (47 resident with AddressSanitizer, whose allocator
// holds on to what is freed), a JPEG 2000 picture (OpenJPEG keeps 32-bit samples) 260 ns and 18.4
// bytes (20.4). The decoder names the kind with the size. A 12-megapixel JPEG gets 1.7 s and 256 MB
// for its pixels, the largest picture allowed 17 s and 4 GiB. A resize (of an 8-bit picture) gets
// as much as an 8-bit picture's pixels for those of its source and of its result together.
struct PixelCost {
    double seconds;
    std::uint64_t bytes;
};
enum PictureKind : std::uint32_t { ordinaryPicture, floatingPointPicture, jpeg2000Picture, pictureKinds };
constexpr PixelCost pixelCosts[pictureKinds] = {{60e-9, 16}, {600e-9, 56}, {1e-6, 32}};
// No decode is granted more memory than this for its pixels: pictures that would need more are
// refused before they are decoded (the largest 8-bit picture allowed needs 4 GiB, a JPEG 2000
// picture of 134 megapixels as much, and 134 s).
constexpr std::uint64_t mostPixelBytes = std::uint64_t{16} << 28;
// And each byte of the file up to the first 64 MiB adds this much time: a decode's entropy coding
// grows with the bytes, and HEVC's on one thread costs about 150 ns a byte beside 35 ns a pixel (a
// 12-megapixel HEIC of 8.8 MB, grainy as a photograph in dim light, takes 1.6 s, beyond its 1.7 s
// for the pixels alone on a busy machine). At most 10 s more, for the largest files.
constexpr double secondsPerFileByte = 150e-9;
constexpr std::uint64_t timedFileBytes = std::uint64_t{64} << 20;
// The decoder maps the file it reads; larger files than this are no sprite.
constexpr std::uint64_t maxFileBytes = std::uint64_t{2} << 30;

constexpr PixelCost costOf(std::uint32_t kind) { return pixelCosts[kind < pictureKinds ? kind : ordinaryPicture]; }

constexpr Budget budgetFor(std::uint64_t pixels, std::uint64_t fileBytes, std::uint32_t kind = ordinaryPicture) {
    const std::uint64_t timedBytes = pixels == 0 ? 0 : fileBytes < timedFileBytes ? fileBytes : timedFileBytes;
    return {initialBudget.seconds + costOf(kind).seconds * static_cast<double>(pixels) +
                secondsPerFileByte * static_cast<double>(timedBytes),
            initialBudget.bytes + costOf(kind).bytes * pixels + fileBytes};
}

// What no request's budget passes: the most memory a decode is granted for its pixels, and the
// longest time any kind of picture within that memory is granted.
constexpr double longestPixelSeconds(std::uint32_t kind = 0) {
    const double seconds = costOf(kind).seconds * static_cast<double>(mostPixelBytes / costOf(kind).bytes);
    const double others = kind + 1 >= pictureKinds ? 0 : longestPixelSeconds(kind + 1);
    return seconds > others ? seconds : others;
}
constexpr Budget ceiling{initialBudget.seconds + longestPixelSeconds() + secondsPerFileByte * static_cast<double>(timedFileBytes),
                         initialBudget.bytes + mostPixelBytes + maxFileBytes};

// The grant: one byte from the game once it has raised the budget.
constexpr char grantByte = 1;

}  // namespace ofDecoderProtocol
