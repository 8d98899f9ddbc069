#include "ofPictureDecoder.h"

#include "ofDecodedPicture.h"
#include "ofDecoderProcess.h"
#include "ofFreeImage.h"
#include "ofPictureCache.h"
#include "ofPictureHeaders.h"
#include "ofPictureReaders.h"
#include "ofSignals.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ofDecoderProtocol::Budget;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

std::unique_ptr<ofDecoderProcess> process;

ofDecoderProcess& decoderProcess() {
    if (!process || !process->usable()) {
        process.reset();
        ofPictureReaders::prepare();
        const Budget ceiling = ofDecoderProtocol::budgetFor(ofMaxPicturePixels, ofDecoderProtocol::maxFileBytes);
        process = std::make_unique<ofDecoderProcess>(&ofPictureReaders::decodeToReply, ceiling);
    }
    return *process;
}

// The picture that the decoder process sends back for the file, once its reply has been checked:
// the declared size within the limits, the picture exactly that size in one of the three layouts,
// and the reply ending where it should. Anything else is a failure, and a reply that went wrong
// (rather than one that ended early for a file that is no picture) costs the process its life.
std::shared_ptr<const ofDecodedPicture> decodeInProcess(int fileFd, std::uint64_t fileBytes, const std::string& filePath) {
    ofDecoderProcess& decoder = decoderProcess();
    Budget budget = ofDecoderProtocol::budgetFor(0, fileBytes);
    ofDecoderMessage message;
    ofDecoderRequest request;
    request.formatFromName = ofFreeImage::formatByName(filePath);
    request.readerFromName = ofPictureReaders::readerByName(filePath);
    request.fileBytes = fileBytes;
    if (fileBytes > ofDecoderProtocol::maxFileBytes || !decoder.begin(fileFd, request, budget) ||
        !decoder.read(&message, sizeof message)) {
        return nullptr;
    }
    if (message.kind == ofDecoderProtocol::endKind && message.values[0] != 0) {
        return nullptr;  // no picture, and the process is fine
    }
    const std::uint32_t width = message.values[0];
    const std::uint32_t height = message.values[1];
    if (message.kind != ofDecoderProtocol::sizeKind || !ofPictureSizeAcceptable(width, height)) {
        decoder.kill();
        return nullptr;
    }
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels > ofDecoderProtocol::pixelsWithinFirstBudget) {
        decoder.growBudget(ofDecoderProtocol::budgetFor(pixels, fileBytes));
    }

    if (!decoder.read(&message, sizeof message)) {
        return nullptr;
    }
    if (message.kind == ofDecoderProtocol::endKind && message.values[0] != 0) {
        return nullptr;
    }
    const std::uint32_t bitsPerPixel = message.values[2];
    if (message.kind != ofDecoderProtocol::pictureKind || message.values[0] != width || message.values[1] != height ||
        (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
        decoder.kill();
        return nullptr;
    }
    ofFreeImage::Bitmap picture =
        ofFreeImage::allocate(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bitsPerPixel));
    if (!picture) {
        decoder.kill();
        return nullptr;
    }
    if (!decoder.read(ofFreeImage::bitsOf(picture.get()), ofFreeImage::pictureBytes(picture.get()))) {
        return nullptr;
    }
    if (!decoder.read(&message, sizeof message) || message.kind != ofDecoderProtocol::endKind || message.values[0] != 0) {
        decoder.kill();
        return nullptr;
    }
    return std::make_shared<const ofDecodedPicture>(std::move(picture));
}

}  // namespace

std::shared_ptr<const ofDecodedPicture> ofDecodePicture(const std::string& filePath) {
    // Non-blocking, so that opening a FIFO cannot hang; only regular files are decoded.
    const FileDescriptor file(open(filePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ofTerminationPending()) {
        return nullptr;
    }
    const ofFileStamp stamp = ofFileStamp::of(status);
    std::shared_ptr<const ofDecodedPicture> picture;
    if (ofPictureCache::findDecoded(stamp, picture)) {
        return picture;
    }
    picture = decodeInProcess(file.get(), static_cast<std::uint64_t>(status.st_size), filePath);
    // A decode cut short by a termination signal says nothing about the file.
    if (!ofTerminationPending()) {
        ofPictureCache::keepDecoded(stamp, picture);
    }
    return picture;
}

void ofStartPictureDecoder() { decoderProcess(); }

void ofStopPictureDecoder() { process.reset(); }
