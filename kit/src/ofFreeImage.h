// Everything the kit asks of FreeImage, and the one place that includes it: decoding a picture
// file to 8-bit grey, RGB or RGBA (run inside the decoder's process), bitmaps and their rows,
// bicubic rescaling, and the exchange with ofPixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct FIBITMAP;
struct ofDecoderRequest;
class ofPixels;

namespace ofFreeImage {

struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const;
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// The decoder's reply, in messages of the decoder process: first the size the header declares
// {declaredSizeKind, width, height}, then the picture {pictureKind, width, height, bitsPerPixel}
// followed by its rows as an allocated bitmap of that size holds them (pictureBytes, bitsOf).
constexpr std::uint32_t declaredSizeKind = 0x455a4953;  // "SIZE"
constexpr std::uint32_t pictureKind = 0x54434950;       // "PICT"
// Up to this size the first budget is enough: the declared size comes with the picture, and the
// decoder waits for no grant. Beyond it the decoder waits, after declaring the size, until the
// game has granted it the budget for that size.
constexpr std::uint64_t pixelsWithinFirstBudget = std::uint64_t{1} << 20;

// Sets FreeImage up once: its messages (and libtiff's) are no part of the kit's output.
void prepare();

// The format a file name's extension suggests, for files whose content says nothing.
std::int32_t formatByName(const std::string& fileName);

// The decoder process's work: detects the format by content, then as the name suggested; checks
// the header; decodes and writes the reply. Returns 0 when a picture was written.
int decodeToReply(int fileFd, const ofDecoderRequest& request, int replyFd);

Bitmap allocate(int width, int height, int bitsPerPixel);
// The rows, bottom row first, each padded to a multiple of four bytes.
unsigned char* bitsOf(FIBITMAP* bitmap);
std::size_t pictureBytes(FIBITMAP* bitmap);
int widthOf(FIBITMAP* bitmap);
int heightOf(FIBITMAP* bitmap);

// Bicubic rescaling; nullptr when FreeImage cannot.
Bitmap rescale(FIBITMAP* bitmap, int width, int height);

// To and from the kit's pixels: rows top first, red before blue. Both log when they cannot.
bool toPixels(FIBITMAP* bitmap, ofPixels& pixels);
Bitmap fromPixels(const ofPixels& pixels);

}  // namespace ofFreeImage
