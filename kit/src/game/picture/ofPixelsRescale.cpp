// The game's bicubic rescale of pixels it holds, with FreeImage's filter.
#include "game/picture/ofPixelsRescale.h"

#include "ofLog.h"
#include "ofPixels.h"
#include "shared/ofFreeImagePixels.h"

#include <FreeImage.h>

#include <utility>

namespace {

const char* const moduleName = "ofImage";

}  // namespace

bool ofRescalePixels(const ofPixels& source, int width, int height, ofPixels& resized) {
    const ofFreeImage::Bitmap bitmap = ofFreeImage::fromPixels(source);
    if (!bitmap) {
        ofLogError(moduleName, "getBmpFromPixels(): unable to get FIBITMAP from ofPixels");
        ofLogRefusedRescale();
        return false;
    }
    const ofFreeImage::Bitmap scaled(FreeImage_Rescale(bitmap.get(), width, height, FILTER_BICUBIC));
    if (!ofFreeImage::hasPixelsLayout(scaled.get())) {
        ofLogRefusedRescale();
        return false;
    }
    ofPixels result;
    result.allocate(static_cast<int>(FreeImage_GetWidth(scaled.get())), static_cast<int>(FreeImage_GetHeight(scaled.get())),
                    static_cast<int>(FreeImage_GetBPP(scaled.get()) / 8));
    ofFreeImage::copyRowsTopFirst(scaled.get(), result.getData());
    resized = std::move(result);
    return true;
}

void ofLogRefusedRescale() { ofLogError(moduleName, "putBmpIntoPixels(): unable to set ofPixels from FIBITMAP"); }
