// A picture that a decoder has decoded and holds for the game, the kit's own picture type: no
// FreeImage type reaches an image's header, and no full-size picture reaches the game unless its
// pixels at that size are asked for. The decoder, frozen between requests, resizes it on request.
// Images that loaded the same file in one pass share it. Run by the game.
#pragma once

#include "ofPixels.h"

#include <memory>

class ofDecoderProcess;

class ofDecodedPicture {
public:
    ofDecodedPicture(std::unique_ptr<ofDecoderProcess> decoder, int width, int height, int channels);
    // Kills the decoder.
    ~ofDecodedPicture();
    ofDecodedPicture(const ofDecodedPicture&) = delete;
    ofDecodedPicture& operator=(const ofDecodedPicture&) = delete;

    int getWidth() const { return width; }
    int getHeight() const { return height; }

    // The picture resized with the bicubic filter (at its own size, as it is). False for a size no
    // picture may have (logged as a failed resize), and when the decoder fails to answer, after
    // which the picture is lost.
    bool resized(int newWidth, int newHeight, ofPixels& pixels) const;
    // The picture at its own size; false when the decoder fails to answer, and the picture is lost.
    bool unpacked(ofPixels& pixels) const;
    bool lost() const { return isLost; }

    // Reaps the decoders of held pictures that died on their own, which are lost then.
    static void reapDeadDecoders();

private:
    // The decoder's answer to a resize to newWidth x newHeight (0 x 0: the picture's own size).
    bool fetch(int newWidth, int newHeight, ofPixels& pixels) const;
    // Brings the picture into the game and ends its decoder: for the oldest of too many held ones.
    void bringHome() const;
    void lose() const;

    mutable std::unique_ptr<ofDecoderProcess> decoder;
    mutable ofPixels home;  // the picture in the game, once brought home
    mutable bool isLost = false;
    int width;
    int height;
    int channels;
};
