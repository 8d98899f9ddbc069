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
//
// JPEG XL's cost follows the picture's shape too: libjxl keeps buffers for every row and column
// (rows of its planes padded to whole blocks and vectors), so that a 1 x 1,000,000 picture takes
// 482 MB of address space and 2.8 s of processor time (lossless; 151 MB and 0.5 s lossy) for 3 MB
// of pixels. Measured with libjxl 0.7 (VmPeak's growth, on one thread and on 4 and 11, the
// threads' stacks aside, which the decoder holds before any request): beyond its 3 bytes of
// output a pixel, VarDCT takes 2 to 6 bytes a pixel, lossless 15 to 18, modular lossy (cjxl -m)
// 30 to 31, and each row or column about 480 bytes lossless, 160 lossy; an animation's first
// frame blended from two zero-duration layers 25 (VarDCT) to 47 (lossless, four threads) bytes a
// pixel. Processor time, summed over the threads (which add up to half of it on narrow
// pictures): 40 to 130 ns a pixel VarDCT, 380 to 900 lossless and modular, and up to 5 us a row
// of a narrow picture. Which coding a file uses its header does not tell, so every still JPEG XL
// picture gets what the most costly takes, and an animation more.
struct PixelCost {
    double seconds;
    std::uint64_t bytes;
    double secondsPerLine = 0;  // for each row and each column
    std::uint64_t bytesPerLine = 0;
};
enum class PictureKind : std::uint32_t { ordinary, floatingPoint, jpeg2000, jpegXl, animatedJpegXl };
constexpr std::uint32_t pictureKinds = 5;
constexpr PixelCost pixelCosts[pictureKinds] = {
    {60e-9, 16}, {600e-9, 56}, {1e-6, 32}, {1.5e-6, 40, 10e-6, 640}, {1.5e-6, 64, 10e-6, 640}};
// Rows and columns of a picture together: no side is more than ofMaxPictureSide.
constexpr std::uint64_t mostLines = 2 * ofMaxPictureSide;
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

// The memory a decode of a width x height picture of that kind is granted for its pixels; a
// picture that would need more than mostPixelBytes is refused.
constexpr std::uint64_t pixelBytesFor(std::uint64_t width, std::uint64_t height, PictureKind kind) {
    return costOf(kind).bytes * width * height + costOf(kind).bytesPerLine * (width + height);
}

// Whether a picture is decoded within the first budget, its size told with the picture; for any
// other the decoder waits for the game's grant.
constexpr bool withinFirstBudget(std::uint64_t width, std::uint64_t height, PictureKind kind) {
    return width * height <= pixelsWithinFirstBudget &&
           pixelBytesFor(width, height, kind) <= costOf(PictureKind::ordinary).bytes * pixelsWithinFirstBudget;
}

// Where the game watches the resident memory (AddressSanitizer's builds), what the allocator holds
// of what was freed counts too: up to its quarantine, 256 MiB, which a JPEG XL decode's many
// threads fill with their buffers as they go.
constexpr std::uint64_t freedButHeldBytes = ofDecoderLimitsAddressSpace ? 0 : std::uint64_t{256} << 20;

// The budget of a picture of that many pixels and lines (its width and height together).
constexpr Budget budgetFor(std::uint64_t pixels, std::uint64_t fileBytes, PictureKind kind = PictureKind::ordinary,
                           std::uint64_t lines = 0) {
    const std::uint64_t timedBytes = pixels == 0 ? 0 : fileBytes < timedFileBytes ? fileBytes : timedFileBytes;
    const bool jpegXl = kind == PictureKind::jpegXl || kind == PictureKind::animatedJpegXl;
    return {initialBudget.seconds + costOf(kind).seconds * static_cast<double>(pixels) +
                costOf(kind).secondsPerLine * static_cast<double>(lines) +
                secondsPerFileByte * static_cast<double>(timedBytes),
            initialBudget.bytes + costOf(kind).bytes * pixels + costOf(kind).bytesPerLine * lines + fileBytes +
                (jpegXl ? freedButHeldBytes : 0)};
}

// What no request's budget passes: the most memory a decode is granted for its pixels, and the
// longest time any kind of picture within that memory is granted.
constexpr double longestPixelSeconds(std::uint32_t kind = 0) {
    const PixelCost cost = pixelCosts[kind];
    const double seconds = cost.seconds * static_cast<double>(mostPixelBytes / cost.bytes) +
                           cost.secondsPerLine * static_cast<double>(mostLines);
    const double others = kind + 1 >= pictureKinds ? 0 : longestPixelSeconds(kind + 1);
    return seconds > others ? seconds : others;
}
constexpr Budget ceiling{initialBudget.seconds + longestPixelSeconds() + secondsPerFileByte * static_cast<double>(timedFileBytes),
                         initialBudget.bytes + mostPixelBytes + maxFileBytes};
static_assert(ceiling.seconds < 200, "a JPEG XL picture's lines keep the longest budget near JPEG 2000's");

}  // namespace ofDecoderBudget
