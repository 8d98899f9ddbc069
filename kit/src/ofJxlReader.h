// JPEG XL pictures, bare codestreams and their box container alike, read with libjxl: run inside
// the decoder's process. The one file that includes libjxl.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class ofPixels;

class ofJxlReader {
public:
    // Whether the bytes begin with a JPEG XL codestream's signature or its container's first box.
    static bool recognises(const unsigned char* bytes, std::size_t length);
    // Whether the file name's extension is JPEG XL's (.jxl).
    static bool named(const std::string& fileName);

    // Reads the codestream's header (the picture's size, its channels and orientation), no pixels.
    ofJxlReader(const unsigned char* bytes, std::size_t length);
    ~ofJxlReader();
    ofJxlReader(const ofJxlReader&) = delete;
    ofJxlReader& operator=(const ofJxlReader&) = delete;

    // The picture's size as it will be decoded, turned as its orientation says; 0 x 0 when the
    // header could not be read.
    std::uint64_t width() const { return declaredWidth; }
    std::uint64_t height() const { return declaredHeight; }

    // Decodes the first frame (of an animation: as shown first) to 8-bit grey, RGB or RGBA, rows top
    // first, alpha not premultiplied.
    bool decode(ofPixels& picture);

private:
    struct Library;
    std::unique_ptr<Library> library;
    std::uint64_t declaredWidth = 0;
    std::uint64_t declaredHeight = 0;
    int channels = 0;
};
