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

// The decoder's budget before its picture's size is known: enough for a header and a sprite,
// and little enough that a small file that makes the decoder run away ends well within a second.
constexpr ofDecoderBudget initialBudget{1.0, std::uint64_t{64} << 20};
// Once the header has declared the size, each pixel adds this much. A 12-megapixel JPEG decodes in
// about a seventh of a second and takes about 40 MB; the largest picture allowed gets 17 s and 4 GiB.
constexpr double secondsPerPixel = 60e-9;
constexpr std::uint64_t bytesPerPixel = 16;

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

std::shared_ptr<FIBITMAP> decodeInProcess(int fileFd, const std::string& filePath) {
    ofFreeImage::prepare();
    ofDecoderProcess decoder(
        fileFd, [&filePath](int file, int reply) { return ofFreeImage::decodeToReply(file, reply, filePath); },
        initialBudget, budgetFor(ofMaxPicturePixels));
    ofFreeImage::DeclaredSize declared{};
    if (!decoder.started() || !decoder.read(&declared, sizeof declared) ||
        declared.magic != ofFreeImage::declaredSizeMagic ||
        !ofPictureSizeAcceptable(declared.width, declared.height)) {
        return nullptr;
    }
    decoder.growBudget(budgetFor(std::uint64_t{declared.width} * declared.height));

    ofFreeImage::PictureLayout layout{};
    if (!decoder.read(&layout, sizeof layout) || layout.magic != ofFreeImage::pictureMagic ||
        layout.width != declared.width || layout.height != declared.height ||
        (layout.bitsPerPixel != 8 && layout.bitsPerPixel != 24 && layout.bitsPerPixel != 32)) {
        return nullptr;
    }
    const int width = static_cast<int>(layout.width);
    const int height = static_cast<int>(layout.height);
    const int bitsPerPixel = static_cast<int>(layout.bitsPerPixel);
    ofFreeImage::Bitmap picture = ofFreeImage::allocate(width, height, bitsPerPixel);
    if (!picture) {
        return nullptr;
    }
    const std::size_t rowBytes = ofFreeImage::rowBytes(width, bitsPerPixel);
    for (int row = 0; row < height; ++row) {
        if (!decoder.read(ofFreeImage::rowOf(picture.get(), row), rowBytes)) {
            return nullptr;
        }
    }
    if (!decoder.finishedCleanly()) {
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
    picture = decodeInProcess(file.get(), filePath);
    // A decode cut short by a termination signal says nothing about the file.
    if (!ofTerminationPending()) {
        ofPictureCache::keepDecoded(stamp, picture);
    }
    return picture;
}
