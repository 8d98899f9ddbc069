// Bringing what FreeImage decoded to the layouts the kit takes: 8-bit grey, 24-bit RGB or 32-bit
// RGBA. Run by the decoder, on pictures straight from FreeImage's readers, and by the FreeImage
// fuzz target, which drives the same conversion.
#include "ofFreeImageLayout.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace ofFreeImage {

void BitmapDeleter::operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }

namespace {

Bitmap cmykToRgb(FIBITMAP* cmyk) {
    const unsigned width = FreeImage_GetWidth(cmyk);
    const unsigned height = FreeImage_GetHeight(cmyk);
    Bitmap rgb(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24));
    if (!rgb) {
        return nullptr;
    }
    for (unsigned row = 0; row < height; ++row) {
        const BYTE* source = FreeImage_GetScanLine(cmyk, static_cast<int>(row));
        BYTE* target = FreeImage_GetScanLine(rgb.get(), static_cast<int>(row));
        for (unsigned column = 0; column < width; ++column, source += 4, target += 3) {
            const unsigned white = 255u - source[3];
            target[FI_RGBA_RED] = static_cast<BYTE>((255u - source[0]) * white / 255u);
            target[FI_RGBA_GREEN] = static_cast<BYTE>((255u - source[1]) * white / 255u);
            target[FI_RGBA_BLUE] = static_cast<BYTE>((255u - source[2]) * white / 255u);
        }
    }
    return rgb;
}

// 16-bit grey keeps its high byte, as 16-bit colour does in FreeImage's own conversions.
Bitmap grey16ToGrey8(FIBITMAP* grey16) {
    const unsigned width = FreeImage_GetWidth(grey16);
    const unsigned height = FreeImage_GetHeight(grey16);
    Bitmap grey(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8));
    if (!grey) {
        return nullptr;
    }
    for (unsigned row = 0; row < height; ++row) {
        const auto* source = reinterpret_cast<const std::uint16_t*>(FreeImage_GetScanLine(grey16, static_cast<int>(row)));
        BYTE* target = FreeImage_GetScanLine(grey.get(), static_cast<int>(row));
        for (unsigned column = 0; column < width; ++column) {
            target[column] = static_cast<BYTE>(source[column] >> 8);
        }
    }
    return grey;
}

}  // namespace

// Brings any decoded picture to 8-bit grey, 24-bit RGB or 32-bit RGBA.
Bitmap toStandardLayout(Bitmap bitmap) {
    FIBITMAP* source = bitmap.get();
    switch (FreeImage_GetImageType(source)) {
    case FIT_BITMAP: break;
    case FIT_RGB16:
    case FIT_RGBF: {
        Bitmap converted(FreeImage_ConvertTo24Bits(source));
        return converted ? std::move(converted) : Bitmap(FreeImage_ToneMapping(source, FITMO_DRAGO03, 0, 0));
    }
    case FIT_RGBA16:
    case FIT_RGBAF: return Bitmap(FreeImage_ConvertTo32Bits(source));
    case FIT_UINT16: return grey16ToGrey8(source);
    default: return Bitmap(FreeImage_ConvertToStandardType(source, TRUE));
    }

    const unsigned bitsPerPixel = FreeImage_GetBPP(source);
    const FREE_IMAGE_COLOR_TYPE colorType = FreeImage_GetColorType(source);
    if (colorType == FIC_CMYK && bitsPerPixel == 32) {
        return cmykToRgb(source);
    }
    if (bitsPerPixel == 24 || bitsPerPixel == 32) {
        return bitmap;
    }
    if (FreeImage_IsTransparent(source)) {
        return Bitmap(FreeImage_ConvertTo32Bits(source));
    }
    if (colorType == FIC_MINISBLACK || colorType == FIC_MINISWHITE) {
        if (bitsPerPixel == 8 && colorType == FIC_MINISBLACK) {
            return bitmap;
        }
        return Bitmap(FreeImage_ConvertToGreyscale(source));
    }
    return Bitmap(FreeImage_ConvertTo24Bits(source));
}

// Many programs write 32-bit BMPs with the fourth byte of every pixel left zero: not an alpha
// channel but padding, and every viewer shows such a picture opaque. A BMP whose alpha is zero
// throughout is therefore made opaque; one with any alpha at all keeps it.
void makeZeroAlphaOpaque(FIBITMAP* bitmap) {
    const int width = static_cast<int>(FreeImage_GetWidth(bitmap));
    const int height = static_cast<int>(FreeImage_GetHeight(bitmap));
    for (int row = 0; row < height; ++row) {
        const BYTE* pixel = FreeImage_GetScanLine(bitmap, row);
        for (int column = 0; column < width; ++column, pixel += 4) {
            if (pixel[FI_RGBA_ALPHA] != 0) {
                return;
            }
        }
    }
    for (int row = 0; row < height; ++row) {
        BYTE* pixel = FreeImage_GetScanLine(bitmap, row);
        for (int column = 0; column < width; ++column, pixel += 4) {
            pixel[FI_RGBA_ALPHA] = 255;
        }
    }
}

bool hasPixelsLayout(FIBITMAP* bitmap) {
    const unsigned bitsPerPixel = bitmap ? FreeImage_GetBPP(bitmap) : 0;
    return bitmap && FreeImage_HasPixels(bitmap) && FreeImage_GetImageType(bitmap) == FIT_BITMAP &&
           (bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32);
}

// FreeImage keeps rows bottom first and, on this byte order, blue before red.
void copyRowsTopFirst(FIBITMAP* bitmap, unsigned char* target) {
    const int width = static_cast<int>(FreeImage_GetWidth(bitmap));
    const int height = static_cast<int>(FreeImage_GetHeight(bitmap));
    const int channels = static_cast<int>(FreeImage_GetBPP(bitmap) / 8);
    for (int row = 0; row < height; ++row) {
        const BYTE* source = FreeImage_GetScanLine(bitmap, height - 1 - row);
        if (channels == 1) {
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

}  // namespace ofFreeImage
