#include "ofFreeImage.h"

#include "ofDecoderProcess.h"
#include "ofLog.h"
#include "ofPictureHeaders.h"
#include "ofPixels.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace ofFreeImage {

void BitmapDeleter::operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }

namespace {

const char* const moduleName = "ofImage";

// Statuses of a decode that sent no picture, for whoever follows the reply in a debugger.
constexpr int refused = 2;
constexpr int undecodable = 3;
constexpr int replyBroken = 4;

void ignoreFreeImageMessage(FREE_IMAGE_FORMAT, const char*) {}

// FreeImage reads through these from a stdio stream.
unsigned DLL_CALLCONV readFromFile(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    return static_cast<unsigned>(std::fread(buffer, size, count, static_cast<std::FILE*>(handle)));
}
unsigned DLL_CALLCONV writeNothing(void*, unsigned, unsigned, fi_handle) { return 0; }
int DLL_CALLCONV seekInFile(fi_handle handle, long offset, int origin) {
    return std::fseek(static_cast<std::FILE*>(handle), offset, origin);
}
long DLL_CALLCONV tellInFile(fi_handle handle) { return std::ftell(static_cast<std::FILE*>(handle)); }

// The file mapped and read as a stream in memory: the decoders' many seeks and small reads cost
// no system calls. The decoder process serves file after file, so all of it goes at the end. It
// cannot look the file up, so the game tells it the length.
class MappedStream {
public:
    MappedStream(int fd, std::uint64_t fileBytes) {
        if (fileBytes == 0 || fileBytes > SIZE_MAX) {
            return;
        }
        length = static_cast<std::size_t>(fileBytes);
        contents = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
        if (contents != MAP_FAILED) {
            file = fmemopen(contents, length, "rb");
        }
    }
    ~MappedStream() {
        if (file) {
            std::fclose(file);
        }
        if (contents != MAP_FAILED) {
            munmap(contents, length);
        }
    }
    MappedStream(const MappedStream&) = delete;
    MappedStream& operator=(const MappedStream&) = delete;
    std::FILE* stream() const { return file; }

private:
    std::size_t length = 0;
    void* contents = MAP_FAILED;
    std::FILE* file = nullptr;
};

FreeImageIO fileIO() {
    FreeImageIO io{};
    io.read_proc = readFromFile;
    io.write_proc = writeNothing;
    io.seek_proc = seekInFile;
    io.tell_proc = tellInFile;
    return io;
}

FREE_IMAGE_FORMAT readableFormat(FreeImageIO& io, std::FILE* file, std::int32_t formatFromName) {
    FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromHandle(&io, file, 0);
    if (format == FIF_UNKNOWN) {
        format = static_cast<FREE_IMAGE_FORMAT>(formatFromName);
    }
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
        return FIF_UNKNOWN;
    }
    return format;
}

bool isPnm(FREE_IMAGE_FORMAT format) {
    return format == FIF_PBM || format == FIF_PBMRAW || format == FIF_PGM || format == FIF_PGMRAW ||
           format == FIF_PPM || format == FIF_PPMRAW;
}

Bitmap loadFrom(FreeImageIO& io, std::FILE* file, FREE_IMAGE_FORMAT format, int flags) {
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return nullptr;
    }
    return Bitmap(FreeImage_LoadFromHandle(format, &io, file, flags));
}

// Reads the header alone to refuse oversized pictures cheaply: beyond the pixel or decoded-size
// limits, and PCX, run-length TGA and PNM files too short for the pixels they claim. On success
// gives the size the header declares.
//
// FreeImage cannot read the header alone of GIF, KOALA, IFF, MNG, WBMP, XBM, DDS, SGI, J2K, JP2 and
// PICT. GIF's is read by the kit, and a Koala picture is always 320 x 200. The others are refused:
// a few bytes of theirs claiming a large size cost FreeImage seconds to minutes and gigabytes before
// any size can be checked (SGI claiming 16384 x 16384 in 576 bytes: 34 s; J2K the same in 103
// bytes: 51 s and 3.9 GB; IFF claiming 65535 x 65535: over a minute and 4 GB; WBMP 60000 x 60000:
// 18 s; XBM in 84 bytes: still going after a minute), and they are rare formats for a sprite.
bool headerAcceptable(FreeImageIO& io, std::FILE* file, FREE_IMAGE_FORMAT format, std::uint64_t& width,
                      std::uint64_t& height) {
    if (format == FIF_GIF) {
        return ofGifHeaderAcceptable(file, width, height);
    }
    if (format == FIF_KOALA) {
        width = 320;
        height = 200;
        return true;
    }
    if (!FreeImage_FIFSupportsNoPixels(format)) {
        return false;
    }
    const Bitmap header = loadFrom(io, file, format, FIF_LOAD_NOPIXELS);
    if (!header) {
        return false;
    }
    width = FreeImage_GetWidth(header.get());
    height = FreeImage_GetHeight(header.get());
    if (!ofPictureSizeAcceptable(width, height) ||
        std::uint64_t{FreeImage_GetPitch(header.get())} * height > ofMaxDecodedBytes) {
        return false;
    }
    if (format == FIF_PCX) {
        return ofPcxLengthAcceptable(file, height);
    }
    if (format == FIF_TARGA) {
        return ofTgaLengthAcceptable(file, width * height);
    }
    if (isPnm(format)) {
        return ofPnmLengthAcceptable(file, width, height, FreeImage_GetBPP(header.get()));
    }
    if (format == FIF_BMP) {
        return ofBmpLengthAcceptable(file);
    }
    if (format == FIF_ICO) {
        return ofIcoLengthAcceptable(file);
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

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Whether the bitmap is 8-bit grey, 24-bit RGB or 32-bit RGBA, the layouts ofPixels takes.
bool hasPixelsLayout(FIBITMAP* bitmap) {
    const unsigned bitsPerPixel = bitmap ? FreeImage_GetBPP(bitmap) : 0;
    return bitmap && FreeImage_HasPixels(bitmap) && FreeImage_GetImageType(bitmap) == FIT_BITMAP &&
           (bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32);
}

}  // namespace

void prepare() {
    static const bool prepared = [] {
        FreeImage_Initialise(FALSE);
        FreeImage_SetOutputMessage(ignoreFreeImageMessage);
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)prepared;
}

std::int32_t formatByName(const std::string& fileName) { return FreeImage_GetFIFFromFilename(fileName.c_str()); }

int decodeToReply(int fileFd, const ofDecoderRequest& request, int replyFd) {
    const MappedStream mapped(fileFd, request.fileBytes);
    std::FILE* file = mapped.stream();
    if (!file) {
        return refused;
    }
    FreeImageIO io = fileIO();
    const FREE_IMAGE_FORMAT format = readableFormat(io, file, request.formatFromName);
    std::uint64_t declaredWidth = 0;
    std::uint64_t declaredHeight = 0;
    if (format == FIF_UNKNOWN || !headerAcceptable(io, file, format, declaredWidth, declaredHeight)) {
        return refused;
    }
    ofDecoderMessage declared;
    declared.kind = declaredSizeKind;
    declared.values[0] = static_cast<std::uint32_t>(declaredWidth);
    declared.values[1] = static_cast<std::uint32_t>(declaredHeight);
    // A small picture is decoded within the first budget, and its size is told with the picture,
    // which saves the game a wake-up; a larger one waits for the game to grant it more.
    const bool small = declaredWidth * declaredHeight <= pixelsWithinFirstBudget;
    if (!small && (!writeAll(replyFd, &declared, sizeof declared) || !ofDecoderProcess::awaitBudget(replyFd))) {
        return replyBroken;
    }

    Bitmap loaded = loadFrom(io, file, format, 0);
    if (!loaded || !FreeImage_HasPixels(loaded.get()) ||
        !ofPictureSizeAcceptable(FreeImage_GetWidth(loaded.get()), FreeImage_GetHeight(loaded.get()))) {
        return undecodable;
    }
    const Bitmap picture = toStandardLayout(std::move(loaded));
    if (!hasPixelsLayout(picture.get())) {
        return undecodable;
    }
    const unsigned width = FreeImage_GetWidth(picture.get());
    const unsigned height = FreeImage_GetHeight(picture.get());
    const unsigned bitsPerPixel = FreeImage_GetBPP(picture.get());
    if (format == FIF_BMP && bitsPerPixel == 32) {
        makeZeroAlphaOpaque(picture.get());
    }
    if (small && !writeAll(replyFd, &declared, sizeof declared)) {
        return replyBroken;
    }
    ofDecoderMessage layout;
    layout.kind = pictureKind;
    layout.values[0] = width;
    layout.values[1] = height;
    layout.values[2] = bitsPerPixel;
    if (!writeAll(replyFd, &layout, sizeof layout)) {
        return replyBroken;
    }
    // The rows as FreeImage keeps them, padding included, so that they arrive in one piece.
    if (!writeAll(replyFd, FreeImage_GetBits(picture.get()), pictureBytes(picture.get()))) {
        return replyBroken;
    }
    return 0;
}

Bitmap allocate(int width, int height, int bitsPerPixel) {
    return Bitmap(FreeImage_Allocate(width, height, bitsPerPixel));
}

unsigned char* bitsOf(FIBITMAP* bitmap) { return FreeImage_GetBits(bitmap); }

std::size_t pictureBytes(FIBITMAP* bitmap) {
    return std::size_t{FreeImage_GetPitch(bitmap)} * FreeImage_GetHeight(bitmap);
}

int widthOf(FIBITMAP* bitmap) { return static_cast<int>(FreeImage_GetWidth(bitmap)); }
int heightOf(FIBITMAP* bitmap) { return static_cast<int>(FreeImage_GetHeight(bitmap)); }

Bitmap rescale(FIBITMAP* bitmap, int width, int height) {
    return Bitmap(FreeImage_Rescale(bitmap, width, height, FILTER_BICUBIC));
}

// FreeImage keeps rows bottom first and, on this byte order, blue before red.
bool toPixels(FIBITMAP* bitmap, ofPixels& pixels) {
    if (!hasPixelsLayout(bitmap)) {
        ofLogError(moduleName, "putBmpIntoPixels(): unable to set ofPixels from FIBITMAP");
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
