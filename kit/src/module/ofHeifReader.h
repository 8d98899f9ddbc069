// HEIF pictures, HEIC (HEVC) and AVIF (AV1) alike, read with libheif: run inside the decoder's
// process, except prepare(), which the zygote calls before its lock-down. Part of the decoders'
// libraries module (ofDecoderLibraries). The one file that includes libheif.
#pragma once

#include "module/ofPictureReader.h"

#include <cstddef>
#include <memory>

class ofPixels;

class ofHeifReader : public ofPictureReader {
public:
    // Sets libheif up once. Where libheif finds its codecs as plugins (Debian 13), it opens and maps
    // them here, in the zygote, since the decoder may open no file and map no code.
    static void prepare();

    // Whether the bytes begin with a file-type box that names a brand of HEIF still pictures.
    static bool recognises(const unsigned char* bytes, std::size_t length);

    // Reads the file's boxes, the primary picture's header among them, but decodes nothing. The size
    // is the primary picture's, turned and mirrored as the file says.
    ofHeifReader(const unsigned char* bytes, std::size_t length);
    ~ofHeifReader();

    // Decodes the primary picture to 8-bit RGB, or RGBA where it has alpha, rows top first.
    bool decode(ofPixels& picture);

private:
    struct Library;
    std::unique_ptr<Library> library;
};
