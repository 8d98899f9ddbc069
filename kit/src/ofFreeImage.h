// Everything the kit asks of FreeImage, and the one place that includes it: decoding a picture
// file to 8-bit grey, RGB or RGBA (run inside the decoder's process), bitmaps and their rows,
// bicubic rescaling, and the exchange with ofPixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct FIBITMAP;
class ofPixels;

namespace ofFreeImage {

struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const;
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// The decoder's reply: first the size its header declares, then the picture with that size
// followed by its rows, bottom row first, each rowBytes(width, bitsPerPixel) long.
struct DeclaredSize {
    std::uint32_t magic;
    std::uint32_t width;
    std::uint32_t height;
};
struct PictureLayout {
    std::uint32_t magic;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bitsPerPixel;  // 8, 24 or 32
};
constexpr std::uint32_t declaredSizeMagic = 0x455a4953;  // "SIZE"
constexpr std::uint32_t pictureMagic = 0x54434950;       // "PICT"

// Sets FreeImage up once: its messages (and libtiff's) are no part of the kit's output.
void prepare();

// The decoder process's work: detects the format by content, then by the file name's extension;
// checks the header; decodes and writes the reply. Returns the process's exit status.
int decodeToReply(int fileFd, int replyFd, const std::string& fileName);

Bitmap allocate(int width, int height, int bitsPerPixel);
unsigned char* rowOf(FIBITMAP* bitmap, int row);
std::size_t rowBytes(int width, int bitsPerPixel);
int widthOf(FIBITMAP* bitmap);
int heightOf(FIBITMAP* bitmap);

// Bicubic rescaling; nullptr when FreeImage cannot.
Bitmap rescale(FIBITMAP* bitmap, int width, int height);

// To and from the kit's pixels: rows top first, red before blue. Both log when they cannot.
bool toPixels(FIBITMAP* bitmap, ofPixels& pixels);
Bitmap fromPixels(const ofPixels& pixels);

}  // namespace ofFreeImage
