// The game's bicubic rescale of pixels it holds: the pixels go to a decoder, which holds them as
// it holds a decoded picture and resizes them with FreeImage's filter, as it resizes every picture.
#include "game/picture/ofPixelsRescale.h"

#include "game/picture/ofDecodedPicture.h"
#include "game/picture/ofPictureDecoder.h"
#include "ofLog.h"
#include "ofPixels.h"
#include "wire/ofPictureLimits.h"

#include <memory>

namespace {

const char* const moduleName = "ofImage";

bool hasPictureLayout(const ofPixels& pixels) {
    const int channels = pixels.getNumChannels();
    return pixels.isAllocated() && (channels == 1 || channels == 3 || channels == 4);
}

}  // namespace

bool ofRescalePixels(const ofPixels& source, int width, int height, ofPixels& resized) {
    if (!hasPictureLayout(source)) {
        ofLogError(moduleName, "getBmpFromPixels(): unable to get FIBITMAP from ofPixels");
        ofLogRefusedRescale();
        return false;
    }
    if (width <= 0 || height <= 0 ||
        !ofPictureSizeAcceptable(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
        ofLogRefusedRescale();
        return false;
    }
    const std::shared_ptr<const ofDecodedPicture> held = ofHoldPixels(source);
    if (!held || !held->resized(width, height, resized)) {
        ofLogRefusedRescale();
        return false;
    }
    return true;
}

void ofLogRefusedRescale() { ofLogError(moduleName, "putBmpIntoPixels(): unable to set ofPixels from FIBITMAP"); }
