// The kit's own bounded readers of picture files' headers (run in the decoder process, before any
// decoder library touches the file): the size a header declares, whether the file is long enough
// for the pixels it claims, and the orientation it is shown in. Pure functions of the file's bytes.
#pragma once

#include "wire/ofPictureLimits.h"

#include <cstddef>
#include <cstdint>

// A file's bytes, as the decoder has them mapped.
struct ofPictureBytes {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// The formats whose header the kit reads itself.
enum class ofPictureFormat {
    png, jpeg, gif, bmp, ico, tga, pnm, pcx, koala, sgi, jpeg2000, jp2, iff, mng, jng, wbmp, xbm, dds, tiff, psd,
    exr, pict
};

struct ofPictureHeader {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    // The bytes a row of the picture takes once decoded, at the depth the decoder gives it (for
    // TIFF, PSD and OpenEXR, at least that: FreeImage's own header read tells it exactly).
    std::uint64_t decodedRowBytes = 0;
    // EXIF orientation, 1 to 8 (1: as stored): a JPEG's EXIF block, a PNG's eXIf chunk, a TIFF's
    // Orientation tag; 1 elsewhere.
    int orientation = 1;
    // Floating-point samples (OpenEXR, float TIFF, 32-bit PSD), whose decode takes more a pixel.
    bool floatingPoint = false;
};

// Reads the header of a file of that format: true when it declares a picture within the size
// limits, in a file long enough for the pixels it claims (as far as the format lets that be told
// from its length: no file can cost more than its length allows). Reads nothing beyond the bytes.
bool ofReadPictureHeader(ofPictureFormat format, ofPictureBytes file, ofPictureHeader& header);

// Whether an icon's first picture, a BMP without alpha of its own (fewer than 32 bits a pixel), has
// its AND mask, the transparency viewers draw it with, in the file.
bool ofIcoHasMask(ofPictureBytes file);

// A WebP's orientation, from its EXIF chunk (FreeImage reads its size); 1 without one.
int ofWebpOrientation(ofPictureBytes file);

// Whether a file that no format's signature names is a WBMP, which has none.
bool ofLooksLikeWbmp(ofPictureBytes file);
