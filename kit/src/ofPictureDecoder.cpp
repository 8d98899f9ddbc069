#include "ofPictureDecoder.h"

#include "ofDecoderProcess.h"
#include "ofFreeImage.h"
#include "ofPictureCache.h"
#include "ofPictureHeaders.h"
#include "ofSignals.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The decoder's budget before its picture's size is known: enough for a header and any picture up
// to ofFreeImage::pixelsWithinFirstBudget, and little enough that a small file that makes the
// decoder run away ends well within a second.
constexpr ofDecoderBudget initialBudget{1.0, std::uint64_t{64} << 20};
// Once the header has declared the size, each pixel adds this much. A 12-megapixel JPEG decodes in
// about a seventh of a second and takes about 40 MB; the largest picture allowed gets 17 s and 4 GiB.
constexpr double secondsPerPixel = 60e-9;
constexpr std::uint64_t bytesPerPixel = 16;
// The decoder maps the file it reads; larger files than this are no sprite.
constexpr std::uint64_t maxMappedFileBytes = std::uint64_t{2} << 30;

ofDecoderBudget budgetFor(std::uint64_t pixels) {
    return {initialBudget.seconds + secondsPerPixel * static_cast<double>(pixels),
            initialBudget.bytes + bytesPerPixel * pixels};
}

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
        ofFreeImage::prepare();
        ofDecoderBudget ceiling = budgetFor(ofMaxPicturePixels);
        ceiling.bytes += maxMappedFileBytes;
        process = std::make_unique<ofDecoderProcess>(&ofFreeImage::decodeToReply, ceiling);
    }
    return *process;
}

// The picture that the decoder process sends back for the file, once its reply has been checked:
// the declared size within the limits, the picture exactly that size in one of the three layouts,
// and the reply ending where it should. Anything else is a failure, and a reply that went wrong
// (rather than one that ended early for a file that is no picture) costs the process its life.
std::shared_ptr<FIBITMAP> decodeInProcess(int fileFd, std::uint64_t fileBytes, const std::string& filePath) {
    ofDecoderProcess& decoder = decoderProcess();
    // The decoder maps the whole file, so its memory budget starts with the file's length.
    ofDecoderBudget budget = initialBudget;
    budget.bytes += fileBytes;
    ofDecoderMessage message;
    ofDecoderRequest request;
    request.formatFromName = ofFreeImage::formatByName(filePath);
    request.fileBytes = fileBytes;
    if (fileBytes > maxMappedFileBytes || !decoder.begin(fileFd, request, budget) ||
        !decoder.read(&message, sizeof message)) {
        return nullptr;
    }
    if (message.kind == ofDecoderEndKind && message.values[0] != 0) {
        return nullptr;  // no picture, and the process is fine
    }
    const std::uint32_t width = message.values[0];
    const std::uint32_t height = message.values[1];
    if (message.kind != ofFreeImage::declaredSizeKind || !ofPictureSizeAcceptable(width, height)) {
        decoder.kill();
        return nullptr;
    }
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels > ofFreeImage::pixelsWithinFirstBudget) {
        budget = budgetFor(pixels);
        budget.bytes += fileBytes;
        decoder.growBudget(budget);
    }

    if (!decoder.read(&message, sizeof message)) {
        return nullptr;
    }
    if (message.kind == ofDecoderEndKind && message.values[0] != 0) {
        return nullptr;
    }
    const std::uint32_t bitsPerPixel = message.values[2];
    if (message.kind != ofFreeImage::pictureKind || message.values[0] != width || message.values[1] != height ||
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
    if (!decoder.read(&message, sizeof message) || message.kind != ofDecoderEndKind || message.values[0] != 0) {
        decoder.kill();
        return nullptr;
    }
    return std::shared_ptr<FIBITMAP>(picture.release(), ofFreeImage::BitmapDeleter());
}

}  // namespace

std::shared_ptr<FIBITMAP> ofDecodePicture(const std::string& filePath) {
    // Non-blocking, so that opening a FIFO cannot hang; only regular files are decoded.
    const FileDescriptor file(open(filePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ofTerminationPending()) {
        return nullptr;
    }
    const ofFileStamp stamp = ofFileStamp::of(status);
    std::shared_ptr<FIBITMAP> picture;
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
