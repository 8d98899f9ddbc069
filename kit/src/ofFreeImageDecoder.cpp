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
#include <vector>

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/uio.h>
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

// The decoded picture, kept for the resizes the game asks for: a decoder serves one file.
Bitmap keptPicture;

// Decodes the file to the picture in a standard layout, telling the game the declared size (and
// waiting for its grant) on the way: 0, or a status.
int decodeFile(int fileFd, const ofDecoderRequest& request, int replyFd, ofDecoderMessage& declared, Bitmap& picture) {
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
    declared.kind = ofDecoderProtocol::sizeKind;
    declared.number = request.number;
    declared.values[0] = static_cast<std::uint32_t>(declaredWidth);
    declared.values[1] = static_cast<std::uint32_t>(declaredHeight);
    // A small picture is decoded within the first budget, and its size is told with the picture,
    // which saves the game a wake-up; a larger one waits for the game to grant it more.
    if (declaredWidth * declaredHeight > ofDecoderProtocol::pixelsWithinFirstBudget) {
        if (!writeAll(replyFd, &declared, sizeof declared) || !ofDecoderProcess::awaitGrant(replyFd)) {
            return replyBroken;
        }
        declared.kind = 0;  // told
    }
    Bitmap loaded = loadFrom(io, file, format, 0);
    if (!loaded || !FreeImage_HasPixels(loaded.get()) ||
        !ofPictureSizeAcceptable(FreeImage_GetWidth(loaded.get()), FreeImage_GetHeight(loaded.get()))) {
        return undecodable;
    }
    picture = toStandardLayout(std::move(loaded));
    if (!hasPixelsLayout(picture.get())) {
        return undecodable;
    }
    if (format == FIF_BMP && FreeImage_GetBPP(picture.get()) == 32) {
        makeZeroAlphaOpaque(picture.get());
    }
    return 0;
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

void prepareDecoder() {
    // FreeImage's camera-raw reader (LibRaw) runs its loops on OpenMP threads, and a decoder may
    // start none: its filter refuses clone, so that no decoder can fill the machine with
    // processes or threads. One thread, the decoder's own, runs them instead. The OpenMP runtime
    // is there only when this FreeImage links one, hence the look-up.
    using SetNumThreads = void (*)(int);
    if (const auto setNumThreads = reinterpret_cast<SetNumThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) {
        setNumThreads(1);
    }
}

int keepAndReply(Bitmap picture, const ofDecoderMessage& declared, const ofDecoderRequest& request, int replyFd) {
    ofDecoderMessage messages[2] = {declared, {}};
    ofDecoderMessage& kept = messages[1];
    kept.kind = ofDecoderProtocol::keptKind;
    kept.number = request.number;
    kept.values[0] = FreeImage_GetWidth(picture.get());
    kept.values[1] = FreeImage_GetHeight(picture.get());
    kept.values[2] = FreeImage_GetBPP(picture.get()) / 8;
    keptPicture = std::move(picture);
    const bool sizeTold = declared.kind != ofDecoderProtocol::sizeKind;
    if (!(sizeTold ? writeAll(replyFd, &kept, sizeof kept) : writeAll(replyFd, messages, sizeof messages))) {
        return replyBroken;
    }
    return 0;
}

int decodeToReply(int fileFd, const ofDecoderRequest& request, int replyFd) {
    ofDecoderMessage declared;
    Bitmap picture;
    // The file is unmapped before the reply: a decoder holds nothing of it once the game has its answer.
    if (const int status = decodeFile(fileFd, request, replyFd, declared, picture)) {
        return status;
    }
    return keepAndReply(std::move(picture), declared, request, replyFd);
}

int resizeToReply(const ofDecoderRequest& request, int replyFd) {
    if (!keptPicture) {
        return ofDecoderProtocol::outOfOrder;
    }
    Bitmap resized;
    FIBITMAP* source = keptPicture.get();
    if (request.width != 0 || request.height != 0) {
        if (!ofPictureSizeAcceptable(request.width, request.height)) {
            return refused;
        }
        resized.reset(FreeImage_Rescale(source, static_cast<int>(request.width), static_cast<int>(request.height),
                                        FILTER_BICUBIC));
        source = resized.get();
    }
    if (!hasPixelsLayout(source)) {
        return undecodable;
    }
    ofDecoderMessage header;
    header.kind = ofDecoderProtocol::pixelsKind;
    header.number = request.number;
    header.values[0] = FreeImage_GetWidth(source);
    header.values[1] = FreeImage_GetHeight(source);
    header.values[2] = FreeImage_GetBPP(source) / 8;
    std::vector<unsigned char> pixels(std::size_t{header.values[0]} * header.values[1] * header.values[2]);
    copyRowsTopFirst(source, pixels.data());
    // One write for the header and the pixels, so that the game wakes once for a small picture.
    iovec parts[2] = {{&header, sizeof header}, {pixels.data(), pixels.size()}};
    const ssize_t written = writev(replyFd, parts, 2);
    if (written < static_cast<ssize_t>(sizeof header)) {
        return written < 0 ? replyBroken : (writeAll(replyFd, reinterpret_cast<char*>(&header) + written,
                                                     sizeof header - static_cast<std::size_t>(written)) &&
                                            writeAll(replyFd, pixels.data(), pixels.size()))
                                               ? 0
                                               : replyBroken;
    }
    const auto sent = static_cast<std::size_t>(written) - sizeof header;
    return writeAll(replyFd, pixels.data() + sent, pixels.size() - sent) ? 0 : replyBroken;
}

}  // namespace ofFreeImage
