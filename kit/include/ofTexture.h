// A texture on the kit's drawing context, owned by value. It is released with its owner, but only
// while the context it was made on is still current: a texture outliving its window is simply
// forgotten, since the context took it along.
#pragma once

#include "ofPixels.h"

class ofTexture {
public:
    ofTexture() = default;
    ~ofTexture();
    ofTexture(const ofTexture&) = delete;
    ofTexture& operator=(const ofTexture&) = delete;
    ofTexture(ofTexture&& other) noexcept;
    ofTexture& operator=(ofTexture&& other) noexcept;

    // Makes the texture the size and layout of the pixels and uploads them.
    void loadData(const ofPixels& pixels);
    void clear();

    bool isAllocated() const { return textureId != 0; }
    // Whether the context the texture was made on is the current one.
    bool isOnCurrentContext() const;
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    unsigned getTextureId() const { return textureId; }
    // Whether its pixels have an alpha channel (grey and alpha, or RGBA).
    bool hasAlpha() const { return alpha; }

private:
    unsigned textureId = 0;
    unsigned contextId = 0;
    int width = 0;
    int height = 0;
    bool alpha = false;
};
