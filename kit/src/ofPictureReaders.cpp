// The decoder's dispatch between FreeImage and the readers of HEIF and JPEG XL, and those readers'
// reply. Run by the decoder (prepare, readerByName: by the game).
#include "ofPictureReaders.h"

#include "ofDecoderProcess.h"
#include "ofDecoderProtocol.h"
#include "ofFreeImage.h"
#include "ofFreeImageDecoder.h"
#include "ofHeifReader.h"
#include "ofJxlReader.h"
#include "ofMappedFile.h"
#include "ofPictureHeaders.h"
#include "ofPixels.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <unistd.h>

namespace ofPictureReaders {

namespace {

// Enough of a file's start for both readers' signatures: a HEIF file-type box names its brands
// within its first 64 bytes in all but contrived files.
constexpr std::size_t signatureBytes = 64;

std::uint32_t readerByContent(int fileFd) {
    unsigned char start[signatureBytes] = {};
    ssize_t got = 0;
    do {
        got = pread(fileFd, start, sizeof start, 0);
    } while (got < 0 && errno == EINTR);
    const std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (ofHeifReader::recognises(start, length)) {
        return heifReader;
    }
    if (ofJxlReader::recognises(start, length)) {
        return jxlReader;
    }
    return noReader;
}

// The reply as FreeImage's decoder makes it (ofDecoderProtocol): the size the library's header read
// declares, told ahead and granted for a large picture; then the 8-bit picture, kept as a FreeImage
// bitmap for the resizes to come.
template <class Reader>
int decodeWith(int fileFd, const ofDecoderRequest& request, int replyFd) {
    ofDecoderMessage declared;
    ofFreeImage::Bitmap picture;
    {
        const ofMappedFile file(fileFd, request.fileBytes);
        const ofPictureBytes bytes = file.bytes();
        if (!bytes.data) {
            return ofDecoderProtocol::refused;
        }
        Reader reader(bytes.data, bytes.size);
        if (!ofPictureSizeAcceptable(reader.width(), reader.height())) {
            return ofDecoderProtocol::refused;
        }
        declared.kind = ofDecoderProtocol::sizeKind;
        declared.number = request.number;
        declared.values[0] = static_cast<std::uint32_t>(reader.width());
        declared.values[1] = static_cast<std::uint32_t>(reader.height());
        if (reader.width() * reader.height() > ofDecoderProtocol::pixelsWithinFirstBudget) {
            if (!ofDecoderProcess::writeAll(replyFd, &declared, sizeof declared) ||
                !ofDecoderProcess::awaitGrant(replyFd)) {
                return ofDecoderProtocol::replyBroken;
            }
            declared.kind = 0;  // told
        }
        ofPixels pixels;
        if (!reader.decode(pixels)) {
            return ofDecoderProtocol::undecodable;
        }
        picture = ofFreeImage::fromPixels(pixels);
    }
    if (!picture) {
        return ofDecoderProtocol::undecodable;
    }
    return ofFreeImage::keepAndReply(std::move(picture), declared, request, replyFd);
}

int decodeWithReader(std::uint32_t reader, int fileFd, const ofDecoderRequest& request, int replyFd) {
    return reader == heifReader ? decodeWith<ofHeifReader>(fileFd, request, replyFd)
                                : decodeWith<ofJxlReader>(fileFd, request, replyFd);
}

}  // namespace

void prepare() {
    ofFreeImage::prepare();
    ofHeifReader::prepare();
}

std::uint32_t readerByName(const std::string& fileName) {
    if (ofHeifReader::named(fileName)) {
        return heifReader;
    }
    return ofJxlReader::named(fileName) ? jxlReader : noReader;
}

int decodeToReply(int fileFd, const ofDecoderRequest& request, int replyFd) {
    const std::uint32_t byContent = readerByContent(fileFd);
    if (byContent != noReader) {
        return decodeWithReader(byContent, fileFd, request, replyFd);
    }
    // FreeImage refuses a file before it writes any reply, so a name's reader can still follow.
    const int status = ofFreeImage::decodeToReply(fileFd, request, replyFd);
    if (status == ofDecoderProtocol::refused &&
        (request.readerFromName == heifReader || request.readerFromName == jxlReader)) {
        return decodeWithReader(request.readerFromName, fileFd, request, replyFd);
    }
    return status;
}

int answer(int fileFd, const ofDecoderRequest& request, int replyFd) {
    return request.kind == ofDecoderProtocol::decodeKind ? decodeToReply(fileFd, request, replyFd)
                                                         : ofFreeImage::resizeToReply(request, replyFd);
}

}  // namespace ofPictureReaders
