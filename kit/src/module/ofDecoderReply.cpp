// Writing a decoder's reply in the protocol's order.
#include "module/ofDecoderReply.h"

#include "wire/ofDecoderSocket.h"

#include <cerrno>

#include <sys/uio.h>
#include <unistd.h>

using ofDecoderProtocol::Status;

namespace {

// Waits until the game has raised the decoder's budget.
bool awaitGrant(int replyFd) {
    const ofDecoderProtocol::Grant expected;
    ofDecoderProtocol::Grant grant{0};
    ssize_t got = 0;
    do {
        got = ::read(replyFd, &grant, sizeof grant);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof grant) && grant.granted == expected.granted;
}

}  // namespace

ofDecoderReply::ofDecoderReply(int replyFd, const ofDecoderRequest& request)
    : replyFd(replyFd), number(request.number) {}

bool ofDecoderReply::declareSize(std::uint64_t width, std::uint64_t height, ofDecoderBudget::PictureKind kind) {
    declared = ofDecoderMessage::ofSize(number, {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), kind});
    sizeDeclared = true;
    // A small picture is decoded within the first budget, and its size is told with the picture,
    // which saves the game a wake-up; a larger one waits for the game to grant it more.
    if (ofDecoderBudget::withinFirstBudget(width, height, kind)) {
        return true;
    }
    sizeTold = true;
    return ofDecoderSocket::writeAll(replyFd, &declared, sizeof declared) && awaitGrant(replyFd);
}

Status ofDecoderReply::kept(const ofDecoderProtocol::Shape& picture) {
    const ofDecoderMessage messages[2] = {declared, ofDecoderMessage::ofKept(number, picture)};
    const bool bothDue = sizeDeclared && !sizeTold;
    const bool replied = bothDue ? ofDecoderSocket::writeAll(replyFd, messages, sizeof messages)
                                 : ofDecoderSocket::writeAll(replyFd, &messages[1], sizeof messages[1]);
    return replied ? Status::replied : Status::replyBroken;
}

Status ofDecoderReply::pixels(const ofDecoderProtocol::Shape& shape, const unsigned char* data, std::size_t bytes) {
    const ofDecoderMessage header = ofDecoderMessage::ofPixels(number, shape);
    // One write for the header and the pixels, so that the game wakes once for a small picture.
    iovec parts[2] = {{const_cast<ofDecoderMessage*>(&header), sizeof header}, {const_cast<unsigned char*>(data), bytes}};
    const ssize_t written = writev(replyFd, parts, 2);
    if (written < static_cast<ssize_t>(sizeof header)) {
        const bool rest = written >= 0 &&
                          ofDecoderSocket::writeAll(replyFd, reinterpret_cast<const char*>(&header) + written,
                                                    sizeof header - static_cast<std::size_t>(written)) &&
                          ofDecoderSocket::writeAll(replyFd, data, bytes);
        return rest ? Status::replied : Status::replyBroken;
    }
    const auto sent = static_cast<std::size_t>(written) - sizeof header;
    return ofDecoderSocket::writeAll(replyFd, data + sent, bytes - sent) ? Status::replied : Status::replyBroken;
}
