// Opening a picture file, handing it to a fresh decoder and checking the reply; the zygote. Run
// by the game.
#include "game/picture/ofPictureDecoder.h"

#include "game/app/ofPass.h"
#include "game/picture/ofDecodedPicture.h"
#include "game/picture/ofFileFormatByName.h"
#include "game/picture/ofPictureCache.h"
#include "game/sandbox/ofDecoderZygote.h"
#include "ofPixels.h"
#include "shared/ofSignals.h"
#include "wire/ofDecoderEntry.h"
#include "wire/ofPictureLimits.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

using ofDecoderProtocol::MessageKind;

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

std::unique_ptr<ofDecoderZygote> zygote;
bool zygoteMade = false;

// File systems whose files the kernel makes up as they are read: what they hold is the state of
// processes and of the machine (/proc/self/mem reads the game's own memory), never a picture
// anyone stored. Their files call themselves regular all the same.
constexpr std::int64_t madeUpFileSystems[] = {
    PROC_SUPER_MAGIC,     SYSFS_MAGIC,        DEBUGFS_MAGIC,    TRACEFS_MAGIC,   SECURITYFS_MAGIC,
    SELINUX_MAGIC,        SMACK_MAGIC,        AAFS_MAGIC,       CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC,
    RDTGROUP_SUPER_MAGIC, PSTOREFS_MAGIC,     EFIVARFS_MAGIC,   BPF_FS_MAGIC,    BINFMTFS_MAGIC,
    OPENPROM_SUPER_MAGIC, USBDEVICE_SUPER_MAGIC, XENFS_SUPER_MAGIC, DEVPTS_SUPER_MAGIC, NSFS_MAGIC,
    BINDERFS_SUPER_MAGIC, 0x62656570 /* configfs */, 0x65735543 /* fusectl */, 0x19800202 /* mqueue */,
};

bool onMadeUpFileSystem(int fd) {
    struct statfs fileSystem {};
    if (fstatfs(fd, &fileSystem) != 0) {
        return true;
    }
    const auto type = static_cast<std::int64_t>(fileSystem.f_type);
    return std::find(std::begin(madeUpFileSystems), std::end(madeUpFileSystems), type) != std::end(madeUpFileSystems);
}

// Opens a picture file without blocking (a FIFO cannot hang the open); -1 for anything but a
// regular file with bytes in it on a file system that stores files. A decoder is handed nothing else.
int openPictureFile(const std::string& filePath, struct stat& status) {
    const int fd = open(filePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
                    static_cast<std::uint64_t>(status.st_size) > ofDecoderBudget::maxFileBytes ||
                    onMadeUpFileSystem(fd))) {
        close(fd);
        return -1;
    }
    return fd;
}

// The picture the decoder kept, once its message has been checked: kept, width x height, in one of
// the three layouts; nullptr for anything else, and the decoder is killed and reaped with it.
std::shared_ptr<const ofDecodedPicture> keptPicture(std::unique_ptr<ofDecoderProcess> decoder,
                                                    const ofDecoderMessage& message, std::uint32_t width,
                                                    std::uint32_t height) {
    const std::uint32_t channels = message.kept.channels;
    if (message.kind != MessageKind::kept || message.kept.width != width || message.kept.height != height ||
        (channels != 1 && channels != 3 && channels != 4)) {
        return nullptr;
    }
    // Nothing of it runs until the game asks for its pixels; one that has ended already is no picture.
    if (decoder->reapIfDead()) {
        return nullptr;
    }
    decoder->freeze();
    return std::make_shared<const ofDecodedPicture>(std::move(decoder), static_cast<int>(width),
                                                    static_cast<int>(height), static_cast<int>(channels));
}

// A fresh decoder from the zygote, the next spare forked once this frame is drawn
// (ofReapPictureDecoders), off the load's path.
std::unique_ptr<ofDecoderProcess> spawnDecoder() {
    if (!zygoteMade) {
        ofStartPictureDecoder();  // a process that never opened a window
    }
    return zygote ? zygote->spawn(ofDecoderZygote::NextSpare::whenPrepared) : nullptr;
}

// The picture that the decoder reports for the file, once its reply has been checked: the declared
// size within the limits, the decoded picture that size in one of the three layouts, every message
// numbered as the request. Anything else is a failure, and the decoder is killed and reaped with it.
std::shared_ptr<const ofDecodedPicture> decodeWith(std::unique_ptr<ofDecoderProcess> decoder, int fileFd,
                                                   std::uint64_t fileBytes, const std::string& filePath) {
    ofDecoderRequest request;
    request.kind = ofDecoderProtocol::RequestKind::decode;
    request.formatFromName = ofFileFormatByName(filePath);
    request.fileBytes = fileBytes;
    ofDecoderMessage message;
    if (!decoder || !decoder->begin(request, fileFd, ofDecoderBudget::budgetFor(0, fileBytes)) ||
        !decoder->readMessage(message)) {
        return nullptr;
    }
    if (message.kind != MessageKind::size || !ofPictureSizeAcceptable(message.size.width, message.size.height)) {
        return nullptr;
    }
    const std::uint32_t width = message.size.width;
    const std::uint32_t height = message.size.height;
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (!ofDecoderBudget::withinFirstBudget(width, height, message.size.kind)) {
        decoder->growBudget(ofDecoderBudget::budgetFor(pixels, fileBytes, message.size.kind, std::uint64_t{width} + height));
    }
    if (!decoder->readMessage(message)) {
        return nullptr;
    }
    return keptPicture(std::move(decoder), message, width, height);
}

// Pixels of a layout and size a picture may have.
bool holdable(const ofPixels& pixels) {
    const int channels = pixels.getNumChannels();
    return pixels.isAllocated() && (channels == 1 || channels == 3 || channels == 4) &&
           ofPictureSizeAcceptable(static_cast<std::uint64_t>(pixels.getWidth()),
                                   static_cast<std::uint64_t>(pixels.getHeight()));
}

// The pixels handed to the decoder and kept there, once its reply has been checked as a decode's.
std::shared_ptr<const ofDecodedPicture> holdWith(std::unique_ptr<ofDecoderProcess> decoder, const ofPixels& pixels) {
    const auto width = static_cast<std::uint32_t>(pixels.getWidth());
    const auto height = static_cast<std::uint32_t>(pixels.getHeight());
    ofDecoderRequest request;
    request.kind = ofDecoderProtocol::RequestKind::hold;
    request.width = width;
    request.height = height;
    request.channels = static_cast<std::uint32_t>(pixels.getNumChannels());
    ofDecoderMessage message;
    if (!decoder || !decoder->begin(request, -1, ofDecoderBudget::budgetFor(std::uint64_t{width} * height, 0)) ||
        !decoder->write(pixels.getData(), pixels.size()) || !decoder->readMessage(message)) {
        return nullptr;
    }
    return keptPicture(std::move(decoder), message, width, height);
}

}  // namespace

std::shared_ptr<const ofDecodedPicture> ofDecodePicture(const std::string& filePath) {
    struct stat status {};
    const FileDescriptor file(openPictureFile(filePath, status));
    if (file.get() < 0 || ofTerminationPending()) {
        return nullptr;
    }
    const ofFileStamp stamp = ofFileStamp::of(status);
    std::shared_ptr<const ofDecodedPicture> picture;
    if (ofPictureCache::findDecoded(stamp, picture)) {
        return picture && !picture->lost() ? picture : nullptr;
    }
    picture = decodeWith(spawnDecoder(), file.get(), static_cast<std::uint64_t>(status.st_size), filePath);
    // A decode cut short by a termination signal says nothing about the file.
    if (!ofTerminationPending()) {
        ofPictureCache::keepDecoded(stamp, picture);
    }
    return picture;
}

std::shared_ptr<const ofDecodedPicture> ofDecodePictureWith(std::unique_ptr<ofDecoderProcess> decoder,
                                                            const std::string& filePath) {
    struct stat status {};
    const FileDescriptor file(openPictureFile(filePath, status));
    if (file.get() < 0) {
        return nullptr;
    }
    return decodeWith(std::move(decoder), file.get(), static_cast<std::uint64_t>(status.st_size), filePath);
}

std::shared_ptr<const ofDecodedPicture> ofHoldPixels(const ofPixels& pixels) {
    if (!holdable(pixels) || ofTerminationPending()) {
        return nullptr;
    }
    return holdWith(spawnDecoder(), pixels);
}

std::shared_ptr<const ofDecodedPicture> ofHoldPixelsWith(std::unique_ptr<ofDecoderProcess> decoder,
                                                         const ofPixels& pixels) {
    return holdable(pixels) ? holdWith(std::move(decoder), pixels) : nullptr;
}

void ofStartPictureDecoder() {
    if (zygoteMade) {
        return;
    }
    ofStartPictureDecoderWith(&ofServePictures);
}

void ofStartPictureDecoderWith(void (*body)(int socketFd)) {
    ofStopPictureDecoder();
    if (!zygoteMade) {
        ofAddFrameEndListener(&ofReapPictureDecoders);
    }
    zygoteMade = true;
    zygote = std::make_unique<ofDecoderZygote>(body, ofDecoderBudget::ceiling);
    if (!zygote->usable()) {
        zygote.reset();
    }
}

void ofStopPictureDecoder() {
    zygote.reset();
    ofDecoderProcess::reapKilled(true);
}

void ofReapPictureDecoders() {
    if (zygote) {
        zygote->reapIfDead();
        if (zygote->usable()) {
            zygote->prepareSpare();
        }
        if (!zygote->usable()) {
            zygote.reset();
        }
    }
    ofDecodedPicture::reapDeadDecoders();
    ofDecoderProcess::reapKilled(false);
}
