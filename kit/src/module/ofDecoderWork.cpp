// The decoder's dispatch between the module's readers and FreeImage, and the readers' reply.
#include "module/ofDecoderWork.h"

#include "decoder/headers/ofMappedFile.h"
#include "decoder/headers/ofPictureHeaders.h"
#include "module/ofDecoderReply.h"
#include "module/ofFreeImageDecoder.h"
#include "module/ofHeifReader.h"
#include "module/ofJxlReader.h"
#include "ofPixels.h"
#include "wire/ofDecoderSocket.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include <unistd.h>

namespace ofDecoderWork {

namespace {

using ofDecoderProtocol::Status;

enum class Reader { none, heif, jxl };

// Enough of a file's start for both readers' signatures: a HEIF file-type box names its brands
// within its first 64 bytes in all but contrived files.
constexpr std::size_t signatureBytes = 64;

Reader readerByContent(int fileFd) {
    unsigned char start[signatureBytes] = {};
    ssize_t got = 0;
    do {
        got = pread(fileFd, start, sizeof start, 0);
    } while (got < 0 && errno == EINTR);
    const std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (ofHeifReader::recognises(start, length)) {
        return Reader::heif;
    }
    return ofJxlReader::recognises(start, length) ? Reader::jxl : Reader::none;
}

Reader readerByName(ofFileFormat format) {
    return format == ofFileFormat::heif ? Reader::heif : format == ofFileFormat::jxl ? Reader::jxl : Reader::none;
}

// The reader of either kind over the file's bytes, its header read as it is made.
struct OpenReader {
    OpenReader(Reader kind, const ofPictureBytes& bytes) {
        if (kind == Reader::heif) {
            heif = std::make_unique<ofHeifReader>(bytes.data, bytes.size);
        } else {
            jxl = std::make_unique<ofJxlReader>(bytes.data, bytes.size);
        }
    }
    const ofPictureReader& reader() const {
        return heif ? static_cast<const ofPictureReader&>(*heif) : static_cast<const ofPictureReader&>(*jxl);
    }
    bool decode(ofPixels& picture) { return heif ? heif->decode(picture) : jxl->decode(picture); }
    // What its decode takes: JPEG XL's as its header tells, HEIF's as an ordinary picture's.
    ofDecoderBudget::PictureKind pictureKind() const {
        return jxl ? jxl->pictureKind() : ofDecoderBudget::PictureKind::ordinary;
    }
    // The library's memory given back, once the picture is out of it.
    void close() {
        heif.reset();
        jxl.reset();
    }

    std::unique_ptr<ofHeifReader> heif;
    std::unique_ptr<ofJxlReader> jxl;
};

// The reply as FreeImage's decoder makes it (ofDecoderReply): the size the reader's header read
// declares; then the 8-bit picture, kept as a FreeImage bitmap for the resizes to come.
Status decodeWithReader(Reader kind, int fileFd, const ofDecoderRequest& request, int replyFd) {
    ofDecoderReply reply(replyFd, request);
    ofFreeImage::Bitmap picture;
    {
        const ofMappedFile file(fileFd, request.fileBytes);
        const ofPictureBytes bytes = file.bytes();
        if (!bytes.data) {
            return Status::refused;
        }
        OpenReader open(kind, bytes);
        const std::uint64_t width = open.reader().width();
        const std::uint64_t height = open.reader().height();
        const ofDecoderBudget::PictureKind pictureKind = open.pictureKind();
        if (!ofPictureSizeAcceptable(width, height) ||
            ofDecoderBudget::pixelBytesFor(width, height, pictureKind) > ofDecoderBudget::mostPixelBytes) {
            return Status::refused;
        }
        if (!reply.declareSize(width, height, pictureKind)) {
            return Status::replyBroken;
        }
        ofPixels pixels;
        if (!open.decode(pixels)) {
            return Status::undecodable;
        }
        open.close();  // before the copy, which would otherwise add its bytes to the library's peak
        picture = ofFreeImage::fromPixels(pixels);
    }
    if (!picture) {
        return Status::undecodable;
    }
    return ofFreeImage::keepAndReply(std::move(picture), reply);
}

Status decodeToReply(int fileFd, const ofDecoderRequest& request, int replyFd) {
    const Reader byContent = readerByContent(fileFd);
    if (byContent != Reader::none) {
        return decodeWithReader(byContent, fileFd, request, replyFd);
    }
    // FreeImage refuses a file before it writes any reply, so a name's reader can still follow.
    const Status status = ofFreeImage::decodeToReply(fileFd, request, replyFd);
    const Reader byName = readerByName(request.formatFromName);
    if (status == Status::refused && byName != Reader::none) {
        return decodeWithReader(byName, fileFd, request, replyFd);
    }
    return status;
}

// Pixels the game held, kept as the decoded picture is for the resizes to come.
Status holdPixels(const ofDecoderRequest& request, int replyFd) {
    const std::uint32_t channels = request.channels;
    if (!ofPictureSizeAcceptable(request.width, request.height) || (channels != 1 && channels != 3 && channels != 4)) {
        return Status::refused;
    }
    ofPixels pixels;
    pixels.allocate(static_cast<int>(request.width), static_cast<int>(request.height), static_cast<int>(channels));
    if (!ofDecoderSocket::readAll(replyFd, pixels.getData(), pixels.size())) {
        return Status::replyBroken;
    }
    ofFreeImage::Bitmap picture = ofFreeImage::fromPixels(pixels);
    if (!picture) {
        return Status::undecodable;
    }
    ofDecoderReply reply(replyFd, request);
    return ofFreeImage::keepAndReply(std::move(picture), reply);
}

}  // namespace

bool prepare() {
    ofFreeImage::prepare();
    ofHeifReader::prepare();
    return true;
}

void warmUp() { ofFreeImage::prepareDecoder(); }

Status answer(int fileFd, const ofDecoderRequest& request, int replyFd) {
    switch (request.kind) {
    case ofDecoderProtocol::RequestKind::decode: return decodeToReply(fileFd, request, replyFd);
    case ofDecoderProtocol::RequestKind::hold: return holdPixels(request, replyFd);
    case ofDecoderProtocol::RequestKind::resize: return ofFreeImage::resizeToReply(request, replyFd);
    }
    return Status::outOfOrder;
}

}  // namespace ofDecoderWork
