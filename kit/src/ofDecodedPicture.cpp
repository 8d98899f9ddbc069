// A picture as a decoder made it, in the game. Run by the game.
#include "ofDecodedPicture.h"

#include "ofPixels.h"

#include <utility>

ofDecodedPicture::ofDecodedPicture(ofFreeImage::Bitmap bitmap) : bitmap(std::move(bitmap)) {}

int ofDecodedPicture::getWidth() const { return ofFreeImage::widthOf(bitmap.get()); }

int ofDecodedPicture::getHeight() const { return ofFreeImage::heightOf(bitmap.get()); }

bool ofDecodedPicture::resized(int width, int height, ofPixels& pixels) const {
    return ofFreeImage::toPixels(ofFreeImage::rescale(bitmap.get(), width, height).get(), pixels);
}

bool ofDecodedPicture::unpacked(ofPixels& pixels) const { return ofFreeImage::toPixels(bitmap.get(), pixels); }
