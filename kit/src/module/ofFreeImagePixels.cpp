// FreeImage's bitmaps to and from the kit's pixels.
#include "module/ofFreeImagePixels.h"

#include "ofPixels.h"

#include <FreeImage.h>

#include <algorithm>

namespace ofFreeImage {

// std::unique_ptr calls this for a non-null pointer alone, so an empty Bitmap never reaches
// FreeImage_Unload.
void BitmapDeleter::operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }

// The image type is tested besides the depth because a FIT_FLOAT picture has 32 bits per pixel
// too, and its bytes are no RGBA.
bool hasPixelsLayout(FIBITMAP* bitmap) {
    const unsigned bitsPerPixel = bitmap ? FreeImage_GetBPP(bitmap) : 0;
    return bitmap && FreeImage_HasPixels(bitmap) && FreeImage_GetImageType(bitmap) == FIT_BITMAP &&
           (bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32);
}

// FreeImage keeps rows bottom first and, on this byte order, blue before red.
void copyRowsTopFirst(FIBITMAP* bitmap, unsigned char* target) {
    const int width = static_cast<int>(FreeImage_GetWidth(bitmap));
    const int height = static_cast<int>(FreeImage_GetHeight(bitmap));
    // 24 bits give 3 channels. The target must hold width * height * channels bytes, since nothing
    // here checks its size.
    const int channels = static_cast<int>(FreeImage_GetBPP(bitmap) / 8);
    for (int row = 0; row < height; ++row) {
        // Fetched anew for each row, as FreeImage pads scan lines to 4 bytes: 5 RGB pixels fill 15
        // bytes but take 16.
        const BYTE* source = FreeImage_GetScanLine(bitmap, height - 1 - row);
        if (channels == 1) {
            // std::copy returns the end of what it wrote, which is where the next row starts.
            target = std::copy(source, source + width, target);
            continue;
        }
        for (int column = 0; column < width; ++column, source += channels, target += channels) {
            target[0] = source[FI_RGBA_RED];
            target[1] = source[FI_RGBA_GREEN];
            target[2] = source[FI_RGBA_BLUE];
            if (channels == 4) {
                target[3] = source[FI_RGBA_ALPHA];
            }
        }
    }
}

Bitmap fromPixels(const ofPixels& pixels) {
    const int channels = pixels.getNumChannels();
    // Two-channel pixels are refused here: FreeImage has no 16-bit grey and alpha layout.
    if (!pixels.isAllocated() || (channels != 1 && channels != 3 && channels != 4)) {
        return nullptr;
    }
    const int width = pixels.getWidth();
    const int height = pixels.getHeight();
    Bitmap bitmap(FreeImage_Allocate(width, height, channels * 8));
    if (!bitmap) {
        return nullptr;
    }
    for (int row = 0; row < height; ++row) {
        const unsigned char* source = pixels.getRow(row);
        BYTE* target = FreeImage_GetScanLine(bitmap.get(), height - 1 - row);
        if (channels == 1) {
            std::copy(source, source + width, target);
            continue;
        }
        for (int column = 0; column < width; ++column, source += channels, target += channels) {
            target[FI_RGBA_RED] = source[0];
            target[FI_RGBA_GREEN] = source[1];
            target[FI_RGBA_BLUE] = source[2];
            if (channels == 4) {
                target[FI_RGBA_ALPHA] = source[3];
            }
        }
    }
    return bitmap;
}

}  // namespace ofFreeImage
