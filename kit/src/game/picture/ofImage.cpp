// The kit's image: pixels decoded from a file (ofPictureDecoder), bicubic resizing, and drawing
// through a lazily made texture.
#include "ofImage.h"

#include "game/picture/ofDecodedPicture.h"
#include "game/gl/ofGLContext.h"
#include "ofGLRenderer.h"
#include "ofLog.h"
#include "game/picture/ofPictureCache.h"
#include "game/picture/ofPictureDecoder.h"
#include "game/picture/ofPixelsRescale.h"
#include "ofUtils.h"

#include <utility>


ofImage::ofImage(const ofImage& other)
    : decoded(other.decoded), loadedPath(other.loadedPath), pixels(other.pixels), usingTexture(other.usingTexture),
      texture(other.usingTexture ? other.texture : std::make_shared<ofTexture>()),
      textureStale(other.usingTexture && other.isAllocated()) {}

ofImage& ofImage::operator=(const ofImage& other) {
    if (this != &other) {
        usingTexture = other.usingTexture;
        loadedPath = other.loadedPath;
        if (other.decoded) {
            setDecoded(other.decoded);
        } else {
            setPixels(ofPixels(other.pixels));
        }
        if (usingTexture) {
            texture = other.texture;
        }
    }
    return *this;
}

bool ofImage::load(const std::string& path) {
    loadedPath = path;
    std::shared_ptr<const ofDecodedPicture> picture = ofDecodePicture(ofToDataPath(path));
    if (!picture) {
        logLoadFailure();
        setPixels(ofPixels());
        return false;
    }
    setDecoded(std::move(picture));
    return true;
}

void ofImage::logLoadFailure() const {
    ofLogError("ofImage", "loadImage(): couldn't load image from \"" + loadedPath + "\"");
}

void ofImage::resize(int newWidth, int newHeight) {
    // A picture still in its decoder is fetched at its own size too: a decoder that fails then
    // leaves the image, and the log, as a failed load followed by this resize would.
    if (newWidth == getWidth() && newHeight == getHeight() && !decoded) {
        return;
    }
    if (decoded) {
        // Straight from the decoded picture, which may be shared with other images of the pass.
        std::shared_ptr<ofTexture> sharedTexture;
        if (const ofPixels* done = ofPictureCache::findResized(decoded.get(), newWidth, newHeight, sharedTexture)) {
            setPixels(ofPixels(*done));
            if (usingTexture) {
                texture = std::move(sharedTexture);
            }
            return;
        }
        const std::shared_ptr<const ofDecodedPicture> source = decoded;
        ofPixels resized;
        if (source->resized(newWidth, newHeight, resized)) {
            setPixels(std::move(resized));
            ofPictureCache::keepResized(source, newWidth, newHeight, pixels,
                                        usingTexture ? texture : std::make_shared<ofTexture>());
            return;
        }
        if (!source->lost()) {
            return;  // a size no picture may have: logged, and the image is unchanged
        }
        // A decoder that failed after its picture loaded leaves the image as a failed load would.
        logLoadFailure();
        setPixels(ofPixels());
    }
    ofPixels resized;
    if (ofRescalePixels(pixels, newWidth, newHeight, resized)) {
        setPixels(std::move(resized));
    }
}

void ofImage::draw(float x, float y) const {
    ofGLRenderer::draw(getTexture(), x, y, static_cast<float>(getWidth()), static_cast<float>(getHeight()));
}

int ofImage::getWidth() const {
    return decoded ? decoded->getWidth() : pixels.getWidth();
}

int ofImage::getHeight() const {
    return decoded ? decoded->getHeight() : pixels.getHeight();
}

const ofPixels& ofImage::getPixels() const {
    unpackDecoded();
    return pixels;
}

const ofTexture& ofImage::getTexture() const {
    const bool contextLost = texture->isAllocated() && !texture->isOnCurrentContext();
    if ((textureStale || contextLost) && ofGetCurrentGLContext() != 0) {
        // A stale image's own texture is empty: one already made is shared, by an image with the
        // same pixels that drew first.
        if (!texture->isAllocated() || contextLost) {
            unpackDecoded();
            texture->loadData(pixels);
        }
        textureStale = false;
    }
    return *texture;
}

void ofImage::dropTexture() { texture = std::make_shared<ofTexture>(); }

void ofImage::setUseTexture(bool useTexture) {
    usingTexture = useTexture;
    if (!usingTexture) {
        dropTexture();
    }
    textureStale = usingTexture && isAllocated();
}

void ofImage::setPixels(ofPixels&& newPixels) {
    decoded.reset();
    pixels = std::move(newPixels);
    dropTexture();
    textureStale = usingTexture && pixels.isAllocated();
}

void ofImage::setDecoded(std::shared_ptr<const ofDecodedPicture> picture) {
    pixels.clear();
    decoded = std::move(picture);
    dropTexture();
    textureStale = usingTexture && decoded != nullptr;
}

void ofImage::unpackDecoded() const {
    if (!decoded) {
        return;
    }
    ofPixels unpacked;
    if (!decoded->unpacked(unpacked)) {
        logLoadFailure();
    }
    pixels = std::move(unpacked);
    decoded.reset();
}
