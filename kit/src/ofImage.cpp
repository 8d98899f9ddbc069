// The kit's image on FreeImage: decoding any picture FreeImage reads into 8-bit pixels, top row
// first, in grey, RGB or RGBA; bicubic resizing; and drawing through a lazily made texture.
#include "ofImage.h"

#include "ofGLContext.h"
#include "ofGLRenderer.h"
#include "ofLog.h"
#include "ofUtils.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <algorithm>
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
// That is at 8 bits a channel. Deeper pictures (16 bits or floating point a channel) of as many
// pixels would take up to 4 GiB as decoded, so the decoded picture is held to 1 GiB as well.
constexpr std::uint64_t maxDecodedBytes = std::uint64_t{1} << 30;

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
    // Past the end of a short file the stream fails, which the checks below see; the bytes read
    // there count as 0 (not EOF's -1, which shifted left would be undefined).
    const auto byte = [&file] {
        const int value = file.get();
        return file ? value : 0;
    };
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

// A run-length coded TGA needs at least a count byte and one pixel for every 128 pixels. FreeImage
// spends about a microsecond on every pixel that a cut file lacks (17 s for 4096 x 4096 claimed in
// 82 bytes), so a file too short to hold its pixels at all is refused; what a longer file can cost
// then grows with its length, not with the size it claims.
bool tgaLengthAcceptable(const std::string& filePath, std::uint64_t pixels) {
    unsigned char header[18] = {};
    std::ifstream file(filePath, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) {
        return false;
    }
    const unsigned imageType = header[2];
    if (imageType < 9 || imageType > 11) {
        return true;  // not run-length coded
    }
    const std::uint64_t pixelBytes = std::max((header[16] + 7u) / 8u, 1u);
    const std::uint64_t leastBytes = sizeof header + header[0] + (pixels + 127) / 128 * (1 + pixelBytes);
    std::error_code error;
    const std::uint64_t fileBytes = std::filesystem::file_size(filePath, error);
    return !error && fileBytes >= leastBytes;
}

// FreeImage reads a PNM's numbers as it finds them, skipping anything that is not a digit and
// comments from '#' to the end of the line, into an int that overflows: a width of a hundred 9s
// became -1 and crashed the decoder. So the numbers are read here the same way, and the file is
// refused unless each fits and the width and height are those FreeImage reports.
//
// PNM pictures are not compressed either, so a file shorter than its pixels is cut, and FreeImage
// spends up to half a microsecond on every pixel that it lacks (38 s for 4 x 61432718 claimed in
// 84 bytes). A file too short to hold its pixels is refused: at least a byte for every sample in
// text (P1 to P3), the samples' own bytes in binary (P4 to P6).
bool pnmAcceptable(const std::string& filePath, std::uint64_t width, std::uint64_t height,
                   unsigned bitsPerPixel) {
    std::ifstream file(filePath, std::ios::binary);
    char magic[2] = {};
    if (!file.read(magic, sizeof magic) || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') {
        return false;
    }
    const int kind = magic[1] - '0';
    const auto number = [&file]() -> std::int64_t {
        int c = file.get();
        for (; file && (c < '0' || c > '9'); c = file.get()) {
            if (c == '#') {
                while (file && c != '\n') {
                    c = file.get();
                }
            }
        }
        std::int64_t value = 0;
        for (; file && c >= '0' && c <= '9'; c = file.get()) {
            value = value * 10 + (c - '0');
            if (value > INT32_MAX) {
                return -1;
            }
        }
        return file ? value : -1;
    };
    const std::int64_t headerWidth = number();
    const std::int64_t headerHeight = number();
    const bool hasMaximum = kind != 1 && kind != 4;
    if (headerWidth < 1 || static_cast<std::uint64_t>(headerWidth) != width || headerHeight < 1 ||
        static_cast<std::uint64_t>(headerHeight) != height || (hasMaximum && number() < 1)) {
        return false;
    }
    const std::uint64_t samples = (kind == 3 || kind == 6) ? 3 : 1;
    const std::uint64_t leastBytes =
        kind <= 3 ? width * height * samples : (width * bitsPerPixel + 7) / 8 * height;
    std::error_code error;
    const std::uint64_t fileBytes = std::filesystem::file_size(filePath, error);
    return !error && fileBytes >= leastBytes;
}

// A PCX's run-length code gives at most 63 bytes of scanline for every 2 bytes of file, and
// FreeImage spends about 20 ns on every byte that a cut file lacks (6 s for three planes of
// 16384 x 16384 claimed in 192 bytes), so a file too short to hold its scanlines is refused.
bool pcxLengthAcceptable(const std::string& filePath, std::uint64_t height) {
    unsigned char header[128] = {};
    std::ifstream file(filePath, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) {
        return false;
    }
    const std::uint64_t planes = header[65];
    const std::uint64_t bytesPerLine = header[66] | (header[67] << 8);
    const std::uint64_t scanlineBytes = planes * bytesPerLine * height;
    const bool runLengthCoded = header[2] == 1;
    const std::uint64_t leastBytes =
        sizeof header + (runLengthCoded ? (scanlineBytes + 62) / 63 * 2 : scanlineBytes);
    std::error_code error;
    const std::uint64_t fileBytes = std::filesystem::file_size(filePath, error);
    return !error && fileBytes >= leastBytes;
}

bool isPnm(FREE_IMAGE_FORMAT format) {
    return format == FIF_PBM || format == FIF_PBMRAW || format == FIF_PGM || format == FIF_PGMRAW ||
           format == FIF_PPM || format == FIF_PPMRAW;
}

// Reads the header alone to refuse oversized pictures cheaply: beyond maxPixels or maxDecodedBytes,
// and PCX, run-length TGA and PNM files too short for the pixels they claim (and PNM headers that
// FreeImage misreads).
//
// FreeImage cannot read the header alone of GIF, KOALA, IFF, MNG, WBMP, XBM, DDS, SGI, J2K, JP2 and
// PICT. GIF's is read here, and a Koala picture is always 320 x 200. The others are refused: a few
// bytes of theirs claiming a large size cost FreeImage seconds to minutes and gigabytes before any
// size can be checked (SGI claiming 16384 x 16384 in 576 bytes: 34 s; J2K the same in 103 bytes:
// 51 s and 3.9 GB; IFF claiming 65535 x 65535: over a minute and 4 GB; WBMP 60000 x 60000: 18 s;
// XBM in 84 bytes: still going after a minute). A size read from their headers would not bound
// that even below maxPixels, and they are rare formats for a sprite.
bool headerAcceptable(FREE_IMAGE_FORMAT format, const std::string& filePath) {
    if (format == FIF_GIF) {
        return gifHeaderAcceptable(filePath);
    }
    if (format == FIF_KOALA) {
        return true;
    }
    if (!FreeImage_FIFSupportsNoPixels(format)) {
        return false;
    }
    const Bitmap header(FreeImage_Load(format, filePath.c_str(), FIF_LOAD_NOPIXELS));
    if (!header) {
        return false;
    }
    const std::uint64_t width = FreeImage_GetWidth(header.get());
    const std::uint64_t height = FreeImage_GetHeight(header.get());
    if (!sizeAcceptable(width, height) || FreeImage_GetPitch(header.get()) * height > maxDecodedBytes) {
        return false;
    }
    if (format == FIF_PCX) {
        return pcxLengthAcceptable(filePath, height);
    }
    if (format == FIF_TARGA) {
        return tgaLengthAcceptable(filePath, width * height);
    }
    if (isPnm(format)) {
        return pnmAcceptable(filePath, width, height, FreeImage_GetBPP(header.get()));
    }
    return true;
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

// Whether the bitmap is 8-bit grey, 24-bit RGB or 32-bit RGBA, the layouts ofPixels takes; logs
// when it is not.
bool fitsPixels(FIBITMAP* bitmap) {
    const unsigned bitsPerPixel = bitmap ? FreeImage_GetBPP(bitmap) : 0;
    if (!bitmap || FreeImage_GetImageType(bitmap) != FIT_BITMAP ||
        (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
        ofLogError(moduleName, "putBmpIntoPixels(): unable to set ofPixels from FIBITMAP");
        return false;
    }
    return true;
}

// FreeImage keeps rows bottom first and, on this byte order, blue before red.
bool putBmpIntoPixels(FIBITMAP* bitmap, ofPixels& pixels) {
    if (!fitsPixels(bitmap)) {
        return false;
    }
    const unsigned bitsPerPixel = FreeImage_GetBPP(bitmap);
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
    : decoded(other.decoded), pixels(other.pixels), usingTexture(other.usingTexture),
      textureStale(other.usingTexture && other.isAllocated()) {}

ofImage& ofImage::operator=(const ofImage& other) {
    if (this != &other) {
        usingTexture = other.usingTexture;
        if (other.decoded) {
            setDecoded(other.decoded);
        } else {
            setPixels(ofPixels(other.pixels));
        }
    }
    return *this;
}

bool ofImage::load(const std::string& path) {
    Bitmap bitmap = decodeFile(ofToDataPath(path));
    if (!bitmap || !fitsPixels(bitmap.get())) {
        ofLogError(moduleName, "loadImage(): couldn't load image from \"" + path + "\"");
        setPixels(ofPixels());
        return false;
    }
    setDecoded(std::shared_ptr<FIBITMAP>(bitmap.release(), BitmapDeleter()));
    return true;
}

void ofImage::resize(int newWidth, int newHeight) {
    if (newWidth == getWidth() && newHeight == getHeight()) {
        return;
    }
    // Straight from the decoded picture when it is still there; from the pixels otherwise.
    Bitmap fromPixels;
    FIBITMAP* source = decoded.get();
    if (!source) {
        fromPixels = getBmpFromPixels(pixels);
        source = fromPixels.get();
    }
    const Bitmap scaled(source ? FreeImage_Rescale(source, newWidth, newHeight, FILTER_BICUBIC) : nullptr);
    ofPixels resized;
    if (putBmpIntoPixels(scaled.get(), resized)) {
        setPixels(std::move(resized));
    }
}

void ofImage::draw(float x, float y) const {
    ofGLRenderer::draw(getTexture(), x, y, static_cast<float>(getWidth()), static_cast<float>(getHeight()));
}

int ofImage::getWidth() const {
    return decoded ? static_cast<int>(FreeImage_GetWidth(decoded.get())) : pixels.getWidth();
}

int ofImage::getHeight() const {
    return decoded ? static_cast<int>(FreeImage_GetHeight(decoded.get())) : pixels.getHeight();
}

const ofPixels& ofImage::getPixels() const {
    unpackDecoded();
    return pixels;
}

const ofTexture& ofImage::getTexture() const {
    const bool contextLost = texture.isAllocated() && !texture.isOnCurrentContext();
    if ((textureStale || contextLost) && ofGetCurrentGLContext() != 0) {
        unpackDecoded();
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
    textureStale = usingTexture && isAllocated();
}

void ofImage::setPixels(ofPixels&& newPixels) {
    decoded.reset();
    pixels = std::move(newPixels);
    texture.clear();
    textureStale = usingTexture && pixels.isAllocated();
}

void ofImage::setDecoded(std::shared_ptr<FIBITMAP> bitmap) {
    pixels.clear();
    decoded = std::move(bitmap);
    texture.clear();
    textureStale = usingTexture && decoded != nullptr;
}

void ofImage::unpackDecoded() const {
    if (!decoded) {
        return;
    }
    ofPixels unpacked;
    putBmpIntoPixels(decoded.get(), unpacked);
    pixels = std::move(unpacked);
    decoded.reset();
}
