// Bringing what FreeImage decoded to the layouts the kit takes: 8-bit grey, 24-bit RGB or 32-bit
// RGBA. Run by the decoder, on pictures straight from FreeImage's readers, and by the FreeImage
// fuzz target, which drives the same conversion.
#include "module/ofFreeImageLayout.h"

#include "decoder/headers/ofOrientation.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ofFreeImage {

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

// FreeImage converts no floating-point picture with alpha to 8 bits. The colour takes the way of
// one without alpha (tone mapped), and the alpha is kept, clamped to [0, 1] and rounded; the float
// picture goes as soon as its alpha is read (a 4000 x 3000 picture then takes 28 bytes a pixel at
// most, 43 if it were kept to the end).
Bitmap rgbafToRgba(Bitmap rgbaf) {
    const unsigned width = FreeImage_GetWidth(rgbaf.get());
    const unsigned height = FreeImage_GetHeight(rgbaf.get());
    std::vector<BYTE> alpha(std::size_t{width} * height);
    for (unsigned row = 0; row < height; ++row) {
        const auto* source = reinterpret_cast<const FIRGBAF*>(FreeImage_GetScanLine(rgbaf.get(), static_cast<int>(row)));
        for (unsigned column = 0; column < width; ++column) {
            const float value = std::min(std::max(source[column].alpha, 0.0f), 1.0f);
            alpha[std::size_t{row} * width + column] = static_cast<BYTE>(value * 255.0f + 0.5f);
        }
    }
    Bitmap rgbf(FreeImage_ConvertToRGBF(rgbaf.get()));
    rgbaf.reset();
    Bitmap colour = rgbf ? toStandardLayout(std::move(rgbf)) : nullptr;
    Bitmap rgba = colour ? Bitmap(FreeImage_ConvertTo32Bits(colour.get())) : nullptr;
    if (!rgba) {
        return nullptr;
    }
    for (unsigned row = 0; row < height; ++row) {
        BYTE* target = FreeImage_GetScanLine(rgba.get(), static_cast<int>(row));
        for (unsigned column = 0; column < width; ++column, target += 4) {
            target[FI_RGBA_ALPHA] = alpha[std::size_t{row} * width + column];
        }
    }
    return rgba;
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
    case FIT_RGBA16: return Bitmap(FreeImage_ConvertTo32Bits(source));
    case FIT_RGBAF: return rgbafToRgba(std::move(bitmap));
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

// Calls visit(pixel) on each pixel of a 32-bit picture, as long as it returns true; whether it did
// for every pixel.
template <class Visit>
bool everyPixel(FIBITMAP* bitmap, Visit visit) {
    const int width = static_cast<int>(FreeImage_GetWidth(bitmap));
    const int height = static_cast<int>(FreeImage_GetHeight(bitmap));
    for (int row = 0; row < height; ++row) {
        BYTE* pixel = FreeImage_GetScanLine(bitmap, row);
        for (int column = 0; column < width; ++column, pixel += 4) {
            if (!visit(pixel)) {
                return false;
            }
        }
    }
    return true;
}

void makeOpaque(FIBITMAP* bitmap) {
    everyPixel(bitmap, [](BYTE* pixel) {
        pixel[FI_RGBA_ALPHA] = 255;
        return true;
    });
}

// Many programs write 32-bit BMPs with the fourth byte of every pixel left zero: not an alpha
// channel but padding, and every viewer shows such a picture opaque. A BMP whose alpha is zero
// throughout is therefore made opaque; one with any alpha at all keeps it.
void makeZeroAlphaOpaque(FIBITMAP* bitmap) {
    if (everyPixel(bitmap, [](const BYTE* pixel) { return pixel[FI_RGBA_ALPHA] == 0; })) {
        makeOpaque(bitmap);
    }
}

void restoreMaskedColours(FIBITMAP* bitmap) {
    everyPixel(bitmap, [](BYTE* pixel) {
        if (pixel[FI_RGBA_ALPHA] == 0) {
            pixel[FI_RGBA_RED] ^= 0xFF;
            pixel[FI_RGBA_GREEN] ^= 0xFF;
            pixel[FI_RGBA_BLUE] ^= 0xFF;
        }
        return true;
    });
}

// FreeImage keeps rows bottom first, so the walks through the stored picture, which count rows top
// first, are turned about.
Bitmap oriented(FIBITMAP* stored, int orientation) {
    const auto width = static_cast<std::int64_t>(FreeImage_GetWidth(stored));
    const auto height = static_cast<std::int64_t>(FreeImage_GetHeight(stored));
    const unsigned bitsPerPixel = FreeImage_GetBPP(stored);
    const std::int64_t bytesPerPixel = bitsPerPixel / 8;
    const bool swapped = ofOrientationSwapsSides(orientation);
    const std::int64_t shownWidth = swapped ? height : width;
    const std::int64_t shownHeight = swapped ? width : height;
    Bitmap shown(FreeImage_Allocate(static_cast<int>(shownWidth), static_cast<int>(shownHeight), static_cast<int>(bitsPerPixel)));
    if (!shown) {
        return nullptr;
    }
    if (bitsPerPixel == 8) {
        std::copy(FreeImage_GetPalette(stored), FreeImage_GetPalette(stored) + 256, FreeImage_GetPalette(shown.get()));
    }
    const BYTE* storedBits = FreeImage_GetBits(stored);
    const std::int64_t storedPitch = FreeImage_GetPitch(stored);
    for (std::int64_t row = 0; row < shownHeight; ++row) {
        const ofOrientedRow walk = ofOrientedRowOf(orientation, width, height, row);
        BYTE* target = FreeImage_GetScanLine(shown.get(), static_cast<int>(shownHeight - 1 - row));
        std::int64_t x = walk.x;
        std::int64_t y = walk.y;
        for (std::int64_t column = 0; column < shownWidth; ++column, x += walk.stepX, y += walk.stepY) {
            const BYTE* source = storedBits + (height - 1 - y) * storedPitch + x * bytesPerPixel;
            std::copy(source, source + bytesPerPixel, target + column * bytesPerPixel);
        }
    }
    return shown;
}

}  // namespace ofFreeImage
