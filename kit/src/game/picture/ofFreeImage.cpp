// FreeImage in the game: bitmaps of pictures the game already holds, bicubic rescaling, and the
// exchange with ofPixels. Run by the game.
#include "game/picture/ofFreeImage.h"

#include "ofLog.h"
#include "ofPixels.h"

#include <FreeImage.h>

#include <algorithm>
#include <utility>

namespace ofFreeImage {

namespace {

const char* const moduleName = "ofImage";

}  // namespace

// FreeImage goes by the name alone and does not open the file; a name it does not know gives
// FIF_UNKNOWN, which is -1.
std::int32_t formatByName(const std::string& fileName) { return FreeImage_GetFIFFromFilename(fileName.c_str()); }

// The result is null when FreeImage cannot allocate, so test it before use.
Bitmap allocate(int width, int height, int bitsPerPixel) {
    return Bitmap(FreeImage_Allocate(width, height, bitsPerPixel));
}

unsigned char* bitsOf(FIBITMAP* bitmap) { return FreeImage_GetBits(bitmap); }

// The pitch counts a row's padding: 3 pixels of 24 bits take 9 bytes but a pitch of 12, so two
// such rows make 24. Widening before the multiplication keeps the product out of 32-bit
// arithmetic.
std::size_t pictureBytes(FIBITMAP* bitmap) {
    return std::size_t{FreeImage_GetPitch(bitmap)} * FreeImage_GetHeight(bitmap);
}

int widthOf(FIBITMAP* bitmap) { return static_cast<int>(FreeImage_GetWidth(bitmap)); }
int heightOf(FIBITMAP* bitmap) { return static_cast<int>(FreeImage_GetHeight(bitmap)); }

Bitmap rescale(FIBITMAP* bitmap, int width, int height) {
    return Bitmap(FreeImage_Rescale(bitmap, width, height, FILTER_BICUBIC));
}

// The copy is built aside and moved in last, so pixels is untouched when the layout is refused.
// Bits per pixel over 8 gives the channels: 24 gives 3.
bool toPixels(FIBITMAP* bitmap, ofPixels& pixels) {
    if (!hasPixelsLayout(bitmap)) {
        ofLogError(moduleName, "putBmpIntoPixels(): unable to set ofPixels from FIBITMAP");
        return false;
    }
    ofPixels result;
    result.allocate(widthOf(bitmap), heightOf(bitmap), static_cast<int>(FreeImage_GetBPP(bitmap) / 8));
    copyRowsTopFirst(bitmap, result.getData());
    pixels = std::move(result);
    return true;
}

Bitmap fromPixels(const ofPixels& pixels) {
    const int channels = pixels.getNumChannels();
    if (!pixels.isAllocated() || (channels != 1 && channels != 3 && channels != 4)) {
        ofLogError(moduleName, "getBmpFromPixels(): unable to get FIBITMAP from ofPixels");
        return nullptr;
    }
    const int width = pixels.getWidth();
    const int height = pixels.getHeight();
    Bitmap bitmap(FreeImage_Allocate(width, height, channels * 8));
    if (!bitmap) {
        ofLogError(moduleName, "getBmpFromPixels(): unable to get FIBITMAP from ofPixels");
        return nullptr;
    }
    for (int row = 0; row < height; ++row) {
        const unsigned char* source = pixels.getRow(row);
        BYTE* target = FreeImage_GetScanLine(bitmap.get(), height - 1 - row);
        if (channels == 1) {
            std::copy(source, source + width, target);
            continue;
        }
        // FreeImage's colour order depends on the platform, so its FI_RGBA indices place each
        // byte.
        for (int column = 0; column < width; ++column, source += channels, target += channels) {
            target[FI_RGBA_RED] = source[0];
            target[FI_RGBA_GREEN] = source[1];
            target[FI_RGBA_BLUE] = source[2];
            // With three channels, index 3 would already lie outside this pixel.
            if (channels == 4) {
                target[FI_RGBA_ALPHA] = source[3];
            }
        }
    }
    return bitmap;
}

}  // namespace ofFreeImage
