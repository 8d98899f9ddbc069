// The limits every picture is held to, on both sides of the wire: the largest picture, its longest
// side, the budgets of processor time and memory a decoder's request gets, and how the memory
// budget is held. Read by the game, the decoders, their header readers and readers, and the fuzz
// targets.
#pragma once

#include "shared/ofAddressSanitizer.h"

#include <cstdint>

// Pictures beyond this are refused before their pixels are decoded. 2^28 pixels (16384 x 16384)
// holds the largest photographs of today's cameras, 200-megapixel phone pictures included, and
// keeps an 8-bit decoded picture within 1 GiB.
constexpr std::uint64_t ofMaxPicturePixels = std::uint64_t{1} << 28;
// That is at 8 bits a channel. Deeper pictures (16 bits or floating point a channel) of as many
// pixels would take up to 4 GiB as decoded, so the decoded picture is held to 1 GiB as well.
constexpr std::uint64_t ofMaxDecodedBytes = std::uint64_t{1} << 30;

// Nor may either side pass 1,000,000 pixels (far beyond any panorama within the pixel limit): the
// bicubic resize keeps a table of about 32 bytes for every pixel of a side, which a picture one
// pixel wide and 88 million tall made 2.8 GB, and libpng refuses any side beyond 1,000,000 (its
// default, which FreeImage gives no way to raise), so this limit holds for every format alike.
constexpr std::uint64_t ofMaxPictureSide = 1000000;

constexpr bool ofPictureSizeAcceptable(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= ofMaxPictureSide && height <= ofMaxPictureSide &&
           width * height <= ofMaxPicturePixels;
}

// Whether a decoder's memory is held by RLIMIT_AS; not under AddressSanitizer, which reserves
// terabytes of address space, where the game watches the resident memory instead.
#ifndef KIT_ADDRESS_SANITIZER
constexpr bool ofDecoderLimitsAddressSpace = true;
#else
constexpr bool ofDecoderLimitsAddressSpace = false;
#endif

namespace ofDecoderBudget {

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
enum class PictureKind : std::uint32_t { ordinary, floatingPoint, jpeg2000 };
constexpr std::uint32_t pictureKinds = 3;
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

// The cost of a kind the wire names; an unknown one costs as an ordinary picture.
constexpr PixelCost costOf(PictureKind kind) {
    const auto index = static_cast<std::uint32_t>(kind);
    return pixelCosts[index < pictureKinds ? index : 0];
}

constexpr Budget budgetFor(std::uint64_t pixels, std::uint64_t fileBytes, PictureKind kind = PictureKind::ordinary) {
    const std::uint64_t timedBytes = pixels == 0 ? 0 : fileBytes < timedFileBytes ? fileBytes : timedFileBytes;
    return {initialBudget.seconds + costOf(kind).seconds * static_cast<double>(pixels) +
                secondsPerFileByte * static_cast<double>(timedBytes),
            initialBudget.bytes + costOf(kind).bytes * pixels + fileBytes};
}

// What no request's budget passes: the most memory a decode is granted for its pixels, and the
// longest time any kind of picture within that memory is granted.
constexpr double longestPixelSeconds(std::uint32_t kind = 0) {
    const PixelCost cost = pixelCosts[kind];
    const double seconds = cost.seconds * static_cast<double>(mostPixelBytes / cost.bytes);
    const double others = kind + 1 >= pictureKinds ? 0 : longestPixelSeconds(kind + 1);
    return seconds > others ? seconds : others;
}
constexpr Budget ceiling{initialBudget.seconds + longestPixelSeconds() + secondsPerFileByte * static_cast<double>(timedFileBytes),
                         initialBudget.bytes + mostPixelBytes + maxFileBytes};

}  // namespace ofDecoderBudget
