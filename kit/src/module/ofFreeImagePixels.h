// FreeImage's bitmaps and the kit's pixels, both ways: the bitmap owned by value, and the copies
// to and from ofPixels' layout. Run by the decoders, in the decoders' libraries module, on what
// they decode and on pixels the game hands them to rescale.
#pragma once

#include <memory>

struct FIBITMAP;
class ofPixels;

namespace ofFreeImage {

struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const;
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// Whether the bitmap has pixels in 8-bit grey, 24-bit RGB or 32-bit RGBA, the layouts ofPixels takes.
bool hasPixelsLayout(FIBITMAP* bitmap);

// The bitmap's pixels as ofPixels holds them: rows top first, red before blue, no padding.
void copyRowsTopFirst(FIBITMAP* bitmap, unsigned char* target);

// The pixels as a bitmap; nullptr for pixels of no layout a bitmap takes, or without memory.
Bitmap fromPixels(const ofPixels& pixels);

}  // namespace ofFreeImage
