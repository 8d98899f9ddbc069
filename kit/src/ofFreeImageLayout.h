// Bringing what FreeImage decoded to the layouts the kit takes, and the bitmaps that hold it. Run
// by the decoder (and by the FreeImage fuzz target); the game uses the bitmap type alone.
#pragma once

#include <memory>

struct FIBITMAP;

namespace ofFreeImage {

struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const;
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// Brings any decoded picture to 8-bit grey, 24-bit RGB or 32-bit RGBA; nullptr when it cannot.
Bitmap toStandardLayout(Bitmap bitmap);

// Makes a 32-bit picture whose alpha is zero throughout opaque (BMP writers' padding).
void makeZeroAlphaOpaque(FIBITMAP* bitmap);

// The bitmap's pixels as ofPixels holds them: rows top first, red before blue, no padding.
void copyRowsTopFirst(FIBITMAP* bitmap, unsigned char* target);

// Whether the bitmap has pixels in 8-bit grey, 24-bit RGB or 32-bit RGBA, the layouts ofPixels takes.
bool hasPixelsLayout(FIBITMAP* bitmap);

}  // namespace ofFreeImage
