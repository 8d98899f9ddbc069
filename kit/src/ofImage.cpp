// The kit's image on FreeImage: decoding any picture FreeImage reads into 8-bit pixels, top row
// first, in grey, RGB or RGBA; bicubic resizing; and drawing through a lazily made texture.
#include "ofImage.h"

#include "ofGLContext.h"
#include "ofGLRenderer.h"
#include "ofLog.h"
#include "ofUtils.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

namespace {

const char* const moduleName = "ofImage";

// Pictures beyond this are refused before their pixels are decoded: a header claiming a huge size
// over a few bytes of data would otherwise cost gigabytes and tens of seconds. 2^28 pixels
// (16384 x 16384) holds the largest photographs of today's cameras, 200-megapixel phone pictures
// included, and keeps the decoded picture within 1 GiB.
constexpr std::uint64_t maxPixels = std::uint64_t{1} << 28;

struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

void ignoreFreeImageMessage(FREE_IMAGE_FORMAT, const char*) {}

// FreeImage's messages, and those libtiff writes to standard error by itself, are no part of the
// kit's output: a failed load is reported once, in the kit's own words.
void prepareFreeImage() {
    static const bool prepared = [] {
        FreeImage_Initialise(FALSE);
        FreeImage_SetOutputMessage(ignoreFreeImageMessage);
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)prepared;
}

FREE_IMAGE_FORMAT readableFormat(const std::string& filePath) {
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(filePath.c_str(), 0);
    if (format == FIF_UNKNOWN) {
        format = FreeImage_GetFIFFromFilename(filePath.c_str());
    }
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
        return FIF_UNKNOWN;
    }
    return format;
}

bool sizeAcceptable(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width * height <= maxPixels;
}

// FreeImage cannot read a GIF's header alone, so the sizes it would allocate for, the logical
// screen's and the first image's, are read here.
bool gifHeaderAcceptable(const std::string& filePath) {
    std::ifstream file(filePath, std::ios::binary);
    const auto byte = [&file] { return file.get(); };
    const auto word = [&byte] {
        const int low = byte();
        return low | (byte() << 8);
    };
    const auto skipSubBlocks = [&file, &byte] {
        for (int length = byte(); length > 0 && file; length = byte()) {
            file.ignore(length);
        }
    };
    const auto colorTableBytes = [](int flags) { return (flags & 0x80) ? 3 << ((flags & 0x07) + 1) : 0; };

    file.ignore(6);  // signature and version
    const int screenWidth = word();
    const int screenHeight = word();
    const int screenFlags = byte();
    file.ignore(2 + colorTableBytes(screenFlags));
    if (!file || !sizeAcceptable(static_cast<std::uint64_t>(screenWidth), static_cast<std::uint64_t>(screenHeight))) {
        return false;
    }
    for (int block = byte(); file; block = byte()) {
        if (block == 0x21) {
            byte();  // extension label
            skipSubBlocks();
        } else if (block == 0x2C) {
            file.ignore(4);  // image position
            const int imageWidth = word();
            const int imageHeight = word();
            return file && sizeAcceptable(static_cast<std::uint64_t>(imageWidth),
                                          static_cast<std::uint64_t>(imageHeight));
        } else {
            return false;
        }
    }
    return false;
}

// Reads the header alone to refuse oversized pictures cheaply.
bool headerAcceptable(FREE_IMAGE_FORMAT format, const std::string& filePath) {
    if (format == FIF_GIF) {
        return gifHeaderAcceptable(filePath);
    }
    if (!FreeImage_FIFSupportsNoPixels(format)) {
        return true;
    }
    const Bitmap header(FreeImage_Load(format, filePath.c_str(), FIF_LOAD_NOPIXELS));
    return header && sizeAcceptable(FreeImage_GetWidth(header.get()), FreeImage_GetHeight(header.get()));
}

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

Bitmap decodeFile(const std::string& filePath) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(filePath, error)) {
        return nullptr;
    }
    prepareFreeImage();
    const FREE_IMAGE_FORMAT format = readableFormat(filePath);
    if (format == FIF_UNKNOWN || !headerAcceptable(format, filePath)) {
        return nullptr;
    }
    Bitmap bitmap(FreeImage_Load(format, filePath.c_str(), 0));
    if (!bitmap || !FreeImage_HasPixels(bitmap.get()) ||
        !sizeAcceptable(FreeImage_GetWidth(bitmap.get()), FreeImage_GetHeight(bitmap.get()))) {
        return nullptr;
    }
    return toStandardLayout(std::move(bitmap));
}

// FreeImage keeps rows bottom first and, on this byte order, blue before red.
bool putBmpIntoPixels(FIBITMAP* bitmap, ofPixels& pixels) {
    const unsigned bitsPerPixel = bitmap ? FreeImage_GetBPP(bitmap) : 0;
    if (!bitmap || FreeImage_GetImageType(bitmap) != FIT_BITMAP ||
        (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
        ofLogError(moduleName, "putBmpIntoPixels(): unable to set ofPixels from FIBITMAP");
        return false;
    }
    const int width = static_cast<int>(FreeImage_GetWidth(bitmap));
    const int height = static_cast<int>(FreeImage_GetHeight(bitmap));
    const int channels = static_cast<int>(bitsPerPixel / 8);
    ofPixels result;
    result.allocate(width, height, channels);
    for (int row = 0; row < height; ++row) {
        const BYTE* source = FreeImage_GetScanLine(bitmap, height - 1 - row);
        unsigned char* target = result.getRow(row);
        if (channels == 1) {
            std::copy(source, source + width, target);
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
    pixels = std::move(result);
    return true;
}

Bitmap getBmpFromPixels(const ofPixels& pixels) {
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

}  // namespace

ofImage::ofImage(const ofImage& other)
    : pixels(other.pixels), usingTexture(other.usingTexture),
      textureStale(other.usingTexture && other.pixels.isAllocated()) {}

ofImage& ofImage::operator=(const ofImage& other) {
    if (this != &other) {
        usingTexture = other.usingTexture;
        setPixels(ofPixels(other.pixels));
    }
    return *this;
}

bool ofImage::load(const std::string& path) {
    ofPixels decoded;
    const Bitmap bitmap = decodeFile(ofToDataPath(path));
    if (!bitmap || !putBmpIntoPixels(bitmap.get(), decoded)) {
        ofLogError(moduleName, "loadImage(): couldn't load image from \"" + path + "\"");
        setPixels(ofPixels());
        return false;
    }
    setPixels(std::move(decoded));
    return true;
}

void ofImage::resize(int newWidth, int newHeight) {
    if (newWidth == pixels.getWidth() && newHeight == pixels.getHeight()) {
        return;
    }
    const Bitmap source = getBmpFromPixels(pixels);
    const Bitmap scaled(source ? FreeImage_Rescale(source.get(), newWidth, newHeight, FILTER_BICUBIC) : nullptr);
    ofPixels resized;
    if (putBmpIntoPixels(scaled.get(), resized)) {
        setPixels(std::move(resized));
    }
}

void ofImage::draw(float x, float y) const {
    ofGLRenderer::draw(getTexture(), x, y, static_cast<float>(getWidth()), static_cast<float>(getHeight()));
}

const ofTexture& ofImage::getTexture() const {
    const bool contextLost = texture.isAllocated() && !texture.isOnCurrentContext();
    if ((textureStale || contextLost) && ofGetCurrentGLContext() != 0) {
        texture.loadData(pixels);
        textureStale = false;
    }
    return texture;
}

void ofImage::setUseTexture(bool useTexture) {
    usingTexture = useTexture;
    if (!usingTexture) {
        texture.clear();
    }
    textureStale = usingTexture && pixels.isAllocated();
}

void ofImage::setPixels(ofPixels&& newPixels) {
    pixels = std::move(newPixels);
    texture.clear();
    textureStale = usingTexture && pixels.isAllocated();
}
