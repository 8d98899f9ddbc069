// JPEG XL pictures, bare codestreams and their box container alike, read with libjxl: run inside
// the decoder's process. Part of the decoders' libraries module (ofDecoderLibraries). The one file
// that includes libjxl.
#pragma once

#include "module/ofPictureReader.h"
#include "wire/ofPictureLimits.h"

#include <cstddef>
#include <memory>

class ofPixels;

class ofJxlReader : public ofPictureReader {
public:
    // Makes the pool of count threads that every later decode runs on, once: in the decoder before
    // its lock-down, which then can make no thread. Without it libjxl decodes on the calling thread.
    static bool startThreads(unsigned count);

    // Whether the bytes begin with a JPEG XL codestream's signature or its container's first box.
    static bool recognises(const unsigned char* bytes, std::size_t length);

    // Reads the codestream's header (the picture's size, its channels and orientation), no pixels.
    // The size is the picture's turned as its orientation says.
    ofJxlReader(const unsigned char* bytes, std::size_t length);
    ~ofJxlReader();

    // What its decode takes, by the header: a still picture's or an animation's.
    ofDecoderBudget::PictureKind pictureKind() const { return kind; }

    // Decodes the first frame (of an animation: as shown first) to 8-bit grey, RGB or RGBA, rows top
    // first, alpha not premultiplied.
    bool decode(ofPixels& picture);

private:
    struct Library;
    std::unique_ptr<Library> library;
    int channels = 0;
    ofDecoderBudget::PictureKind kind = ofDecoderBudget::PictureKind::jpegXl;
};
