// A picture loaded from a file, kept as pixels and drawn through a texture of the same size.
#pragma once

#include "ofPixels.h"
#include "ofTexture.h"

#include <memory>
#include <string>

class ofDecodedPicture;

class ofImage {
public:
    ofImage() = default;
    ~ofImage() = default;
    // A deep copy with its own pixels, sharing the texture until either is given other pixels.
    // There is no move: a move copies.
    ofImage(const ofImage& other);
    ofImage& operator=(const ofImage& other);

    // Decodes the file at ofToDataPath(path). On failure logs an error, leaves the image empty and
    // returns false.
    bool load(const std::string& path);

    // Rescales the pixels with a bicubic filter; nothing when the size is already right.
    void resize(int newWidth, int newHeight);

    // Draws the picture at its own size with its top-left corner at (x, y).
    void draw(float x, float y) const;

    bool isAllocated() const { return decoded != nullptr || pixels.isAllocated(); }
    int getWidth() const;
    int getHeight() const;
    const ofPixels& getPixels() const;

    // The texture, brought up to date with the pixels; needs the drawing context.
    const ofTexture& getTexture() const;

    bool isUsingTexture() const { return usingTexture; }
    void setUseTexture(bool useTexture);

private:
    void setPixels(ofPixels&& newPixels);
    void setDecoded(std::shared_ptr<const ofDecodedPicture> picture);
    // Turns a waiting decoded picture into the pixels.
    void unpackDecoded() const;
    // Lets go of the texture, which may be shared, for an empty one of the image's own.
    void dropTexture();
    // The line of a failed load, also for a picture whose decoder fails after it loaded.
    void logLoadFailure() const;

    // After a load, the picture as the decoder holds it, until its pixels are first asked for or
    // drawn; a resize is the decoder's. So a picture that is loaded and then resized never comes
    // into the game at its full size. It is never changed, so copies of the image share it.
    mutable std::shared_ptr<const ofDecodedPicture> decoded;
    std::string loadedPath;
    mutable ofPixels pixels;
    bool usingTexture = true;
    // The texture follows the pixels lazily: it is uploaded when first needed, so a picture that is
    // loaded and then resized is uploaded once, at its final size. Copies and images resized alike
    // in one pass share it (their pixels are the same and never change), so that their draws bind
    // one texture.
    mutable std::shared_ptr<ofTexture> texture = std::make_shared<ofTexture>();
    mutable bool textureStale = false;
};
