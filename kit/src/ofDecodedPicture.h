// A picture as a decoder made it, shared by the images that loaded it until they need pixels of
// their own: the kit's own picture type, so that no FreeImage type reaches an image's header. Run
// by the game.
#pragma once

#include "ofFreeImage.h"

class ofPixels;

class ofDecodedPicture {
public:
    explicit ofDecodedPicture(ofFreeImage::Bitmap bitmap);

    int getWidth() const;
    int getHeight() const;

    // The picture resized with the bicubic filter; false, logged, when it cannot be.
    bool resized(int width, int height, ofPixels& pixels) const;
    // The picture at its own size.
    bool unpacked(ofPixels& pixels) const;

private:
    ofFreeImage::Bitmap bitmap;
};
