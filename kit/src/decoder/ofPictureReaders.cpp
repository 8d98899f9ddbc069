// The decoder's dispatch between FreeImage and the readers of HEIF and JPEG XL, and those readers'
// reply; the readers themselves are in the decoders' libraries module (ofDecoderModule), which the
// zygote loaded. Run by the decoder (prepare: by the zygote).
#include "decoder/ofPictureReaders.h"

#include "module/ofDecoderLibraries.h"
#include "decoder/ofDecoderModule.h"
#include "decoder/ofDecoderLoop.h"
#include "decoder/ofDecoderReply.h"
#include "decoder/ofFreeImageDecoder.h"
#include "wire/ofDecoderEntry.h"
#include "wire/ofDecoderProtocol.h"
#include "decoder/headers/ofMappedFile.h"
#include "decoder/headers/ofPictureHeaders.h"
#include "ofPixels.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace ofPictureReaders {

namespace {

using ofDecoderProtocol::Status;

// Enough of a file's start for both readers' signatures: a HEIF file-type box names its brands
// within its first 64 bytes in all but contrived files.
constexpr std::size_t signatureBytes = 64;

std::uint32_t readerByContent(const ofDecoderLibraries& libraries, int fileFd) {
    unsigned char start[signatureBytes] = {};
    ssize_t got = 0;
    do {
        got = pread(fileFd, start, sizeof start, 0);
    } while (got < 0 && errno == EINTR);
    const std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
    return libraries.readerByContent(start, length);
}

// A reader of the module's, closed as it goes.
class ModuleReader {
public:
    ModuleReader(const ofDecoderLibraries& libraries, std::uint32_t kind, const ofPictureBytes& bytes)
        : libraries(libraries), reader(libraries.openReader(kind, bytes.data, bytes.size, &declaredWidth, &declaredHeight)) {}
    ~ModuleReader() {
        if (reader) {
            libraries.closeReader(reader);
        }
    }
    ModuleReader(const ModuleReader&) = delete;
    ModuleReader& operator=(const ModuleReader&) = delete;

    std::uint64_t width() const { return reader ? declaredWidth : 0; }
    std::uint64_t height() const { return reader ? declaredHeight : 0; }
    bool decode(ofPixels& picture) { return reader && libraries.decode(reader, &picture); }

private:
    const ofDecoderLibraries& libraries;
    std::uint64_t declaredWidth = 0;
    std::uint64_t declaredHeight = 0;
    void* reader;
};

// The reply as FreeImage's decoder makes it (ofDecoderReply): the size the library's header read
// declares; then the 8-bit picture, kept as a FreeImage bitmap for the resizes to come.
Status decodeWithReader(const ofDecoderLibraries& libraries, std::uint32_t kind, int fileFd,
                        const ofDecoderRequest& request, int replyFd) {
    ofDecoderReply reply(replyFd, request);
    ofFreeImage::Bitmap picture;
    {
        const ofMappedFile file(fileFd, request.fileBytes);
        const ofPictureBytes bytes = file.bytes();
        if (!bytes.data) {
            return Status::refused;
        }
        ModuleReader reader(libraries, kind, bytes);
        if (!ofPictureSizeAcceptable(reader.width(), reader.height())) {
            return Status::refused;
        }
        if (!reply.declareSize(reader.width(), reader.height(), ofDecoderBudget::PictureKind::ordinary)) {
            return Status::replyBroken;
        }
        ofPixels pixels;
        if (!reader.decode(pixels)) {
            return Status::undecodable;
        }
        picture = ofFreeImage::fromPixels(pixels);
    }
    if (!picture) {
        return Status::undecodable;
    }
    return ofFreeImage::keepAndReply(std::move(picture), reply);
}

}  // namespace

void prepare() { ofFreeImage::prepare(); }

Status decodeToReply(int fileFd, const ofDecoderRequest& request, int replyFd) {
    // A decoder forked by the zygote finds the module loaded; one without it reads with FreeImage alone.
    const ofDecoderLibraries* libraries = ofDecoderModule::loaded();
    const std::uint32_t byContent = libraries ? readerByContent(*libraries, fileFd) : noReader;
    if (byContent != noReader) {
        return decodeWithReader(*libraries, byContent, fileFd, request, replyFd);
    }
    // FreeImage refuses a file before it writes any reply, so a name's reader can still follow.
    const Status status = ofFreeImage::decodeToReply(fileFd, request, replyFd);
    const std::uint32_t byName = request.formatFromName == ofFileFormat::heif  ? heifReader
                                 : request.formatFromName == ofFileFormat::jxl ? jxlReader
                                                                               : noReader;
    if (status == Status::refused && libraries && byName != noReader) {
        return decodeWithReader(*libraries, byName, fileFd, request, replyFd);
    }
    return status;
}

void serveWithReaders(int socketFd) {
    ofDecoderLoop::warmUp(&ofFreeImage::prepareDecoder);
    ofDecoderLoop::serve(socketFd, &answer);
}

Status answer(int fileFd, const ofDecoderRequest& request, int replyFd) {
    return request.kind == ofDecoderProtocol::RequestKind::decode ? decodeToReply(fileFd, request, replyFd)
                                                                  : ofFreeImage::resizeToReply(request, replyFd);
}

}  // namespace ofPictureReaders

void ofServePictures(int socketFd) { ofPictureReaders::serveWithReaders(socketFd); }
