// The limits every picture is held to, on both sides of the wire: the largest picture, its
// longest side, and how a decoder's memory budget is held. Read by the game, the decoders' header
// readers and readers, and the fuzz targets.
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
