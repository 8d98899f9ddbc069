// Cheap checks of picture files' own headers, made before a decoder is let loose on them: what a
// header claims and whether the file is long enough to hold it. They read the open file only.
#pragma once

#include <cstdint>
#include <cstdio>

// Pictures beyond this are refused before their pixels are decoded. 2^28 pixels (16384 x 16384)
// holds the largest photographs of today's cameras, 200-megapixel phone pictures included, and
// keeps an 8-bit decoded picture within 1 GiB.
constexpr std::uint64_t ofMaxPicturePixels = std::uint64_t{1} << 28;
// That is at 8 bits a channel. Deeper pictures (16 bits or floating point a channel) of as many
// pixels would take up to 4 GiB as decoded, so the decoded picture is held to 1 GiB as well.
constexpr std::uint64_t ofMaxDecodedBytes = std::uint64_t{1} << 30;

// Nor may either side pass 2^20 pixels (far beyond any panorama within the pixel limit): the
// bicubic resize keeps a table of about 32 bytes for every pixel of a side, which a picture one
// pixel wide and 88 million tall made 2.8 GB, and seconds to fill.
constexpr std::uint64_t ofMaxPictureSide = std::uint64_t{1} << 20;

bool ofPictureSizeAcceptable(std::uint64_t width, std::uint64_t height);

// A GIF's logical screen and first image within the size limit; the first image's size.
bool ofGifHeaderAcceptable(std::FILE* file, std::uint64_t& width, std::uint64_t& height);

// Files too short to hold the pixels their header claims, which some decoders spend a long time
// on, or turn into a picture of that size made of nothing: TGA, PNM, PCX, BMP and ICO.
bool ofTgaLengthAcceptable(std::FILE* file, std::uint64_t pixels);
bool ofPnmLengthAcceptable(std::FILE* file, std::uint64_t width, std::uint64_t height, unsigned bitsPerPixel);
bool ofPcxLengthAcceptable(std::FILE* file, std::uint64_t height);
// An uncompressed BMP, or the BMP of an icon's first picture.
bool ofBmpLengthAcceptable(std::FILE* file);
bool ofIcoLengthAcceptable(std::FILE* file);
