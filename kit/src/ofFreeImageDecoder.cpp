// FreeImage in the decoder: detecting the format, the header checks, decoding and the reply. Run
// by the decoder (prepare: by the game, before the first decoder starts, so that each starts
// prepared).
#include "ofFreeImageDecoder.h"

#include "ofDecoderProcess.h"
#include "ofDecoderProtocol.h"
#include "ofFreeImageLayout.h"
#include "ofPictureHeaders.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace ofFreeImage {

namespace {

using ofDecoderProtocol::refused;
using ofDecoderProtocol::replyBroken;
using ofDecoderProtocol::undecodable;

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

std::size_t pictureBytes(FIBITMAP* bitmap) {
    return std::size_t{FreeImage_GetPitch(bitmap)} * FreeImage_GetHeight(bitmap);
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
    declared.kind = ofDecoderProtocol::sizeKind;
    declared.values[0] = static_cast<std::uint32_t>(declaredWidth);
    declared.values[1] = static_cast<std::uint32_t>(declaredHeight);
    // A small picture is decoded within the first budget, and its size is told with the picture,
    // which saves the game a wake-up; a larger one waits for the game to grant it more.
    const bool small = declaredWidth * declaredHeight <= ofDecoderProtocol::pixelsWithinFirstBudget;
    if (!small && (!writeAll(replyFd, &declared, sizeof declared) || !ofDecoderProcess::awaitGrant(replyFd))) {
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
    layout.kind = ofDecoderProtocol::pictureKind;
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

}  // namespace ofFreeImage
