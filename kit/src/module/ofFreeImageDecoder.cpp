// FreeImage in the decoder: detecting the format, the size from the kit's own header readers (or
// FreeImage's, for formats the kit has none for), decoding and the reply. Run by the decoder, in
// the decoders' libraries module (prepare: by the zygote, before the first decoder starts, so that
// each starts prepared).
#include "module/ofFreeImageDecoder.h"

#include "module/ofDecoderReply.h"
#include "wire/ofDecoderProtocol.h"
#include "module/ofFreeImageLayout.h"
#include "module/ofGreyAlphaTiff.h"
#include "decoder/headers/ofBmpInfoHeader.h"
#include "decoder/headers/ofJpegSegments.h"
#include "decoder/headers/ofMappedFile.h"
#include "decoder/headers/ofOrientation.h"
#include "decoder/headers/ofPictureHeaders.h"
#include "decoder/headers/ofSplicedBytes.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace ofFreeImage {

namespace {

using ofDecoderBudget::PictureKind;
using ofDecoderProtocol::Status;
constexpr Status refused = Status::refused;
constexpr Status undecodable = Status::undecodable;

void ignoreFreeImageMessage(FREE_IMAGE_FORMAT, const char*) {}

// FreeImage reads through these from the bytes it is handed.
unsigned DLL_CALLCONV readFromBytes(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    if (size == 0) {
        return 0;
    }
    auto* bytes = static_cast<ofSplicedBytes*>(handle);
    const long start = bytes->tell();
    const std::size_t wanted = std::size_t{size} * count;
    const std::size_t got = bytes->read(buffer, wanted);
    if (got != wanted) {
        // As fread: only whole items count, and the place is after the last of them.
        bytes->seek(start + static_cast<long>(got / size * size), SEEK_SET);
    }
    return static_cast<unsigned>(got / size);
}
unsigned DLL_CALLCONV writeNothing(void*, unsigned, unsigned, fi_handle) { return 0; }
int DLL_CALLCONV seekInBytes(fi_handle handle, long offset, int origin) {
    return static_cast<ofSplicedBytes*>(handle)->seek(offset, origin);
}
long DLL_CALLCONV tellInBytes(fi_handle handle) { return static_cast<ofSplicedBytes*>(handle)->tell(); }

FreeImageIO bytesIO() {
    FreeImageIO io{};
    io.read_proc = readFromBytes;
    io.write_proc = writeNothing;
    io.seek_proc = seekInBytes;
    io.tell_proc = tellInBytes;
    return io;
}

// FreeImage's format of each of the kit's names, in ofFileFormat's order.
constexpr FREE_IMAGE_FORMAT freeImageFormats[] = {
    FIF_UNKNOWN, FIF_BMP, FIF_ICO, FIF_JPEG, FIF_JNG, FIF_KOALA, FIF_IFF, FIF_MNG, FIF_PBM, FIF_PBMRAW, FIF_PCD,
    FIF_PCX, FIF_PGM, FIF_PGMRAW, FIF_PNG, FIF_PPM, FIF_PPMRAW, FIF_RAS, FIF_TARGA, FIF_TIFF, FIF_WBMP, FIF_PSD,
    FIF_CUT, FIF_XBM, FIF_XPM, FIF_DDS, FIF_GIF, FIF_HDR, FIF_FAXG3, FIF_SGI, FIF_EXR, FIF_J2K, FIF_JP2, FIF_PFM,
    FIF_PICT, FIF_RAW, FIF_WEBP, FIF_JXR,
};
static_assert(std::size(freeImageFormats) == static_cast<std::size_t>(ofFileFormat::heif));

FREE_IMAGE_FORMAT readableFormat(FreeImageIO& io, ofSplicedBytes& file, ofPictureBytes bytes, ofFileFormat formatFromName) {
    FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromHandle(&io, &file, 0);
    if (format == FIF_UNKNOWN && ofLooksLikeWbmp(bytes)) {
        format = FIF_WBMP;
    }
    if (format == FIF_UNKNOWN) {
        format = static_cast<FREE_IMAGE_FORMAT>(freeImageFormatOf(formatFromName));
    }
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
        return FIF_UNKNOWN;
    }
    return format;
}

Bitmap loadFrom(FreeImageIO& io, ofSplicedBytes& file, FREE_IMAGE_FORMAT format, int flags) {
    if (file.seek(0, SEEK_SET) != 0) {
        return nullptr;
    }
    return Bitmap(FreeImage_LoadFromHandle(format, &io, &file, flags));
}

// The formats whose header the kit reads itself, before FreeImage touches the file.
bool kitFormatOf(FREE_IMAGE_FORMAT format, ofPictureFormat& kitFormat) {
    switch (format) {
    case FIF_PNG: kitFormat = ofPictureFormat::png; return true;
    case FIF_JPEG: kitFormat = ofPictureFormat::jpeg; return true;
    case FIF_GIF: kitFormat = ofPictureFormat::gif; return true;
    case FIF_BMP: kitFormat = ofPictureFormat::bmp; return true;
    case FIF_ICO: kitFormat = ofPictureFormat::ico; return true;
    case FIF_TARGA: kitFormat = ofPictureFormat::tga; return true;
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PPM:
    case FIF_PPMRAW: kitFormat = ofPictureFormat::pnm; return true;
    case FIF_PCX: kitFormat = ofPictureFormat::pcx; return true;
    case FIF_KOALA: kitFormat = ofPictureFormat::koala; return true;
    case FIF_SGI: kitFormat = ofPictureFormat::sgi; return true;
    case FIF_J2K: kitFormat = ofPictureFormat::jpeg2000; return true;
    case FIF_JP2: kitFormat = ofPictureFormat::jp2; return true;
    case FIF_IFF: kitFormat = ofPictureFormat::iff; return true;
    case FIF_MNG: kitFormat = ofPictureFormat::mng; return true;
    case FIF_JNG: kitFormat = ofPictureFormat::jng; return true;
    case FIF_WBMP: kitFormat = ofPictureFormat::wbmp; return true;
    case FIF_XBM: kitFormat = ofPictureFormat::xbm; return true;
    case FIF_DDS: kitFormat = ofPictureFormat::dds; return true;
    case FIF_TIFF: kitFormat = ofPictureFormat::tiff; return true;
    case FIF_PSD: kitFormat = ofPictureFormat::psd; return true;
    case FIF_EXR: kitFormat = ofPictureFormat::exr; return true;
    default: return false;
    }
}

// For the other formats FreeImage reads the header alone, and its size is checked as the kit's
// readers check theirs. Formats it cannot read that way (PICT, G3 fax) are refused.
bool freeImageHeader(FreeImageIO& io, ofSplicedBytes& file, FREE_IMAGE_FORMAT format, ofPictureHeader& header,
                     FREE_IMAGE_TYPE& type) {
    if (!FreeImage_FIFSupportsNoPixels(format)) {
        return false;
    }
    const Bitmap read = loadFrom(io, file, format, FIF_LOAD_NOPIXELS);
    if (!read) {
        return false;
    }
    header.width = FreeImage_GetWidth(read.get());
    header.height = FreeImage_GetHeight(read.get());
    header.decodedRowBytes = FreeImage_GetPitch(read.get());
    type = FreeImage_GetImageType(read.get());
    return ofPictureSizeAcceptable(header.width, header.height) && header.decodedRowBytes * header.height <= ofMaxDecodedBytes;
}

// The bytes FreeImage decodes: the file itself, or for a JPEG the file without the metadata that
// its readers would parse (the picture needs none of it but the orientation, which the kit reads),
// for a BMP with a longer header the same picture with the header FreeImage reads.
bool bytesToDecode(FREE_IMAGE_FORMAT format, ofPictureBytes file, ofSplicedBytes& decoded, bool& opaque) {
    if (format == FIF_JPEG) {
        for (const ofByteRange& range : ofJpegPixelRanges(file)) {
            decoded.append(file.data + range.offset, range.length);
        }
        return decoded.size() > 0;
    }
    if (format == FIF_BMP && ofBmpNeedsInfoHeader(file)) {
        ofBmpWithInfoHeader bmp;
        if (!ofBmpAsInfoHeader(file, bmp)) {
            return false;
        }
        decoded.appendCopy(std::move(bmp.head));
        decoded.append(file.data + bmp.rowsOffset, file.size - bmp.rowsOffset);
        opaque = bmp.opaque;
        return true;
    }
    decoded.append(file.data, file.size);
    return true;
}

// The kind of picture, which tells what its decode takes (ofDecoderBudget::pixelCosts).
PictureKind pictureKindOf(FREE_IMAGE_FORMAT format, FREE_IMAGE_TYPE type) {
    if (format == FIF_EXR || format == FIF_HDR || format == FIF_PFM || type == FIT_RGBF || type == FIT_RGBAF ||
        type == FIT_FLOAT) {
        return PictureKind::floatingPoint;
    }
    if (format == FIF_J2K || format == FIF_JP2) {
        return PictureKind::jpeg2000;
    }
    return PictureKind::ordinary;
}

// The decoded picture, kept for the resizes the game asks for: a decoder serves one file.
Bitmap keptPicture;

ofDecoderProtocol::Shape shapeOf(FIBITMAP* picture) {
    return {FreeImage_GetWidth(picture), FreeImage_GetHeight(picture), FreeImage_GetBPP(picture) / 8};
}

// Decodes the file's bytes to the picture in a standard layout, telling the game the declared size
// (and waiting for its grant) on the way: replied, or a status.
Status decodeBytes(ofPictureBytes file, const ofDecoderRequest& request, ofDecoderReply& reply, Bitmap& picture) {
    if (!file.data) {
        return refused;
    }
    FreeImageIO io = bytesIO();
    ofSplicedBytes whole;
    whole.append(file.data, file.size);
    const FREE_IMAGE_FORMAT format = readableFormat(io, whole, file, request.formatFromName);
    if (format == FIF_UNKNOWN) {
        return refused;
    }
    // The size comes from the file's own header, read by the kit where it has a reader, so that the
    // budget for it is granted before FreeImage's first allocation.
    ofPictureFormat kitFormat{};
    const bool readByKit = kitFormatOf(format, kitFormat);
    ofPictureHeader header;
    FREE_IMAGE_TYPE type = FIT_BITMAP;
    if (readByKit ? !ofReadPictureHeader(kitFormat, file, header) : !freeImageHeader(io, whole, format, header, type)) {
        return refused;
    }
    if (format == FIF_WEBP) {
        header.orientation = ofWebpOrientation(file);
    }
    const PictureKind kind = header.floatingPoint ? PictureKind::floatingPoint : pictureKindOf(format, type);
    if (ofDecoderBudget::pixelBytesFor(header.width, header.height, kind) > ofDecoderBudget::mostPixelBytes) {
        return refused;
    }
    const bool turned = ofOrientationSwapsSides(header.orientation);
    if (!reply.declareSize(turned ? header.height : header.width, turned ? header.width : header.height, kind)) {
        return Status::replyBroken;
    }

    ofSplicedBytes decoded;
    bool opaque = false;
    if (!bytesToDecode(format, file, decoded, opaque)) {
        return undecodable;
    }
    // FreeImage's own header read, where it has one, must agree (a JPEG's would decode a whole
    // progressive scan: the kit's reader alone tells its size).
    if (readByKit && format != FIF_JPEG && FreeImage_FIFSupportsNoPixels(format)) {
        ofPictureHeader crossCheck;
        if (!freeImageHeader(io, decoded, format, crossCheck, type) || crossCheck.width != header.width ||
            crossCheck.height != header.height) {
            return undecodable;
        }
    }
    // An icon whose picture has no alpha of its own is drawn through its AND mask, as viewers do.
    const bool masked = format == FIF_ICO && ofIcoHasMask(file);
    Bitmap loaded;
    if (!(format == FIF_TIFF && readGreyAlphaTiff(file, loaded))) {
        loaded = loadFrom(io, decoded, format, masked ? ICO_MAKEALPHA : 0);
    }
    if (!loaded || !FreeImage_HasPixels(loaded.get()) || FreeImage_GetWidth(loaded.get()) != header.width ||
        FreeImage_GetHeight(loaded.get()) != header.height) {
        return undecodable;
    }
    if (masked && FreeImage_GetBPP(loaded.get()) == 32) {
        restoreMaskedColours(loaded.get());
    }
    picture = toStandardLayout(std::move(loaded));
    if (!hasPixelsLayout(picture.get())) {
        return undecodable;
    }
    if (format == FIF_BMP && FreeImage_GetBPP(picture.get()) == 32) {
        opaque ? makeOpaque(picture.get()) : makeZeroAlphaOpaque(picture.get());
    }
    // FreeImage hands over every picture as stored; viewers show it turned as its orientation says.
    if (header.orientation != 1) {
        picture = oriented(picture.get(), header.orientation);
        if (!picture) {
            return undecodable;
        }
    }
    return Status::replied;
}

// The picture resized as asked (0 x 0: as it is) in the game's row order, and its shape: replied,
// or a status.
Status resizedRows(FIBITMAP* picture, const ofDecoderRequest& request, ofDecoderProtocol::Shape& shape,
                   std::vector<unsigned char>& pixels) {
    Bitmap resized;
    FIBITMAP* source = picture;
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
    shape = shapeOf(source);
    pixels.resize(std::size_t{shape.width} * shape.height * shape.channels);
    copyRowsTopFirst(source, pixels.data());
    return Status::replied;
}

}  // namespace

int freeImageFormatOf(ofFileFormat format) {
    const auto index = static_cast<std::size_t>(format);
    return index < std::size(freeImageFormats) ? freeImageFormats[index] : FIF_UNKNOWN;
}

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
    // is there only when this FreeImage links one, hence the look-up; loaded with the module, in
    // the module's own scope, it is found by its name, never loaded here.
    using SetNumThreads = void (*)(int);
    if (void* openMp = dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD)) {
        if (const auto setNumThreads = reinterpret_cast<SetNumThreads>(dlsym(openMp, "omp_set_num_threads"))) {
            setNumThreads(1);
        }
        dlclose(openMp);
    } else if (const auto setNumThreads = reinterpret_cast<SetNumThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) {
        setNumThreads(1);
    }
    // A fresh decoder's first decode would copy every page of its parent's that it writes, fault in
    // the code it runs and bind its symbols, and grow its heap: done now, while it waits as the
    // spare, on the same path as a request's (format detection, the kit's header reader, the
    // decode, the standard layout, the resize and the copy into the game's row order), for a JPEG
    // and a PNG of a sprite's size (200 x 200 to 50 x 50: 0.1 ms less for the first real decode
    // than with 16 x 16).
    const Bitmap sprite(FreeImage_Allocate(200, 200, 24));
    for (const FREE_IMAGE_FORMAT format : {FIF_JPEG, FIF_PNG}) {
        FIMEMORY* memory = FreeImage_OpenMemory();
        BYTE* data = nullptr;
        DWORD size = 0;
        if (sprite && memory && FreeImage_SaveToMemory(format, sprite.get(), memory, 0) &&
            FreeImage_AcquireMemory(memory, &data, &size)) {
            ofDecoderRequest request;
            request.fileBytes = size;
            ofDecoderReply unread(-1, request);
            Bitmap decoded;
            if (decodeBytes({data, size}, request, unread, decoded) == Status::replied) {
                ofDecoderRequest resize;
                resize.width = 50;
                resize.height = 50;
                ofDecoderProtocol::Shape shape{};
                std::vector<unsigned char> rows;
                resizedRows(decoded.get(), resize, shape, rows);
            }
        }
        if (memory) {
            FreeImage_CloseMemory(memory);
        }
    }
}

Status keepAndReply(Bitmap picture, ofDecoderReply& reply) {
    const ofDecoderProtocol::Shape shape = shapeOf(picture.get());
    keptPicture = std::move(picture);
    return reply.kept(shape);
}

Status decodeToReply(int fileFd, const ofDecoderRequest& request, int replyFd) {
    ofDecoderReply reply(replyFd, request);
    Bitmap picture;
    // The file is unmapped before the reply: a decoder holds nothing of it once the game has its answer.
    {
        const ofMappedFile mapped(fileFd, request.fileBytes);
        const Status status = decodeBytes(mapped.bytes(), request, reply, picture);
        if (status != Status::replied) {
            return status;
        }
    }
    return keepAndReply(std::move(picture), reply);
}

Status resizeToReply(const ofDecoderRequest& request, int replyFd) {
    if (!keptPicture) {
        return Status::outOfOrder;
    }
    ofDecoderProtocol::Shape shape{};
    std::vector<unsigned char> pixels;
    const Status status = resizedRows(keptPicture.get(), request, shape, pixels);
    if (status != Status::replied) {
        return status;
    }
    return ofDecoderReply(replyFd, request).pixels(shape, pixels.data(), pixels.size());
}

}  // namespace ofFreeImage
