// Reuse within one pass of the frame loop (the set-up, or one frame): a file that is loaded again
// unchanged is decoded once, and a picture resized again to the same size is resized once. Every
// image still gets pixels of its own; images resized alike share one texture, as their pixels are
// the same and never change. The reuse is invisible but for the time and memory it saves.
// It ends with the pass (ofPass), so no full-size picture outlives it, and outside a pass nothing
// is reused.
#pragma once

#include "game/app/ofPass.h"

#include <memory>

#include <sys/stat.h>

class ofDecodedPicture;
class ofPixels;
class ofTexture;

// What identifies a file and its content for the length of a pass.
struct ofFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static ofFileStamp of(const struct stat& status);
    bool operator==(const ofFileStamp& other) const;
};

class ofPictureCache {
public:
    // The kit's pass: what the cache keeps goes as the outermost one ends.
    using Pass = ofPass;

    // Whether the file was decoded earlier in this pass; then picture is what came of it, nullptr
    // for a failure.
    static bool findDecoded(const ofFileStamp& stamp, std::shared_ptr<const ofDecodedPicture>& picture);
    static void keepDecoded(const ofFileStamp& stamp, const std::shared_ptr<const ofDecodedPicture>& picture);

    // The pixels that a resize of this decoded picture to this size gave earlier in this pass, and
    // the texture of the images that hold them.
    static const ofPixels* findResized(const ofDecodedPicture* source, int width, int height,
                                       std::shared_ptr<ofTexture>& texture);
    static void keepResized(const std::shared_ptr<const ofDecodedPicture>& source, int width, int height,
                            const ofPixels& pixels, const std::shared_ptr<ofTexture>& texture);
};
