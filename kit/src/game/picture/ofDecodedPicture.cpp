// A picture a decoder holds for the game. Run by the game.
#include "game/picture/ofDecodedPicture.h"

#include "game/sandbox/ofDecoderProcess.h"
#include "game/picture/ofPixelsRescale.h"
#include "wire/ofPictureLimits.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Each held picture keeps a frozen decoder, with its picture's memory. Beyond this many (a game
// that loads many pictures and resizes none), the oldest is brought into the game.
constexpr std::size_t maxHeldPictures = 8;

// Oldest first. Plain data, with no destructor: pictures may outlive it among static objects.
const ofDecodedPicture* heldPictures[maxHeldPictures];
std::size_t heldCount = 0;

void forget(const ofDecodedPicture* picture) {
    heldCount = static_cast<std::size_t>(std::remove(heldPictures, heldPictures + heldCount, picture) - heldPictures);
}

}  // namespace

ofDecodedPicture::ofDecodedPicture(std::unique_ptr<ofDecoderProcess> decoder, int width, int height, int channels)
    : decoder(std::move(decoder)), width(width), height(height), channels(channels) {
    if (heldCount == maxHeldPictures) {
        heldPictures[0]->bringHome();
    }
    if (heldCount == maxHeldPictures) {
        heldPictures[0]->lose();  // it could not be brought home
    }
    heldPictures[heldCount++] = this;
}

ofDecodedPicture::~ofDecodedPicture() { forget(this); }

void ofDecodedPicture::lose() const {
    decoder.reset();
    home.clear();
    isLost = true;
    forget(this);
}

void ofDecodedPicture::bringHome() const {
    ofPixels pixels;
    if (fetch(0, 0, pixels)) {
        home = std::move(pixels);
        decoder.reset();
        forget(this);
    }
}

bool ofDecodedPicture::fetch(int newWidth, int newHeight, ofPixels& pixels) const {
    if (!decoder) {
        return false;
    }
    const bool ownSize = newWidth == 0 && newHeight == 0;
    const int targetWidth = ownSize ? width : newWidth;
    const int targetHeight = ownSize ? height : newHeight;
    ofDecoderRequest request;
    request.kind = ofDecoderProtocol::RequestKind::resize;
    request.width = static_cast<std::uint32_t>(newWidth);
    request.height = static_cast<std::uint32_t>(newHeight);
    // The resize reads the picture and writes a picture as wide as the target and as tall as the
    // source, then the target itself.
    const std::uint64_t source = std::uint64_t(width) * height;
    const std::uint64_t between = std::uint64_t(targetWidth) * height;
    const std::uint64_t target = std::uint64_t(targetWidth) * targetHeight;
    ofDecoderMessage reply;
    if (!decoder->begin(request, -1, ofDecoderBudget::budgetFor(source + between + target, 0)) ||
        !decoder->readMessage(reply)) {
        lose();
        return false;
    }
    if (reply.kind != ofDecoderProtocol::MessageKind::pixels ||
        reply.pixels.width != static_cast<std::uint32_t>(targetWidth) ||
        reply.pixels.height != static_cast<std::uint32_t>(targetHeight) ||
        reply.pixels.channels != static_cast<std::uint32_t>(channels)) {
        lose();
        return false;
    }
    ofPixels result;
    result.allocate(targetWidth, targetHeight, channels);
    if (!decoder->read(result.getData(), result.size())) {
        lose();
        return false;
    }
    decoder->freeze();
    pixels = std::move(result);
    return true;
}

bool ofDecodedPicture::resized(int newWidth, int newHeight, ofPixels& pixels) const {
    if (newWidth == width && newHeight == height) {
        return unpacked(pixels);  // the pixels as they are, not resampled
    }
    if (isLost) {
        return false;
    }
    if (!decoder) {
        return ofRescalePixels(home, newWidth, newHeight, pixels);
    }
    if (newWidth <= 0 || newHeight <= 0 ||
        !ofPictureSizeAcceptable(static_cast<std::uint64_t>(newWidth), static_cast<std::uint64_t>(newHeight))) {
        ofLogRefusedRescale();  // as FreeImage's refusal did
        return false;
    }
    return fetch(newWidth, newHeight, pixels);
}

bool ofDecodedPicture::unpacked(ofPixels& pixels) const {
    if (isLost) {
        return false;
    }
    if (!decoder) {
        pixels = home;
        return true;
    }
    return fetch(0, 0, pixels);
}

void ofDecodedPicture::reapDeadDecoders() {
    const std::vector<const ofDecodedPicture*> held(heldPictures, heldPictures + heldCount);
    for (const ofDecodedPicture* picture : held) {
        if (picture->decoder && picture->decoder->reapIfDead()) {
            picture->lose();
        }
    }
}
