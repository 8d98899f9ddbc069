// The kit's own bounded readers of picture files' headers (run in the decoder process, before any
// decoder library touches the file): the size a header declares, whether the file is long enough
// for the pixels it claims, and a JPEG's orientation. Pure functions of the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Pictures beyond this are refused before their pixels are decoded. 2^28 pixels (16384 x 16384)
// holds the largest photographs of today's cameras, 200-megapixel phone pictures included, and
// keeps an 8-bit decoded picture within 1 GiB.
constexpr std::uint64_t ofMaxPicturePixels = std::uint64_t{1} << 28;
// That is at 8 bits a channel. Deeper pictures (16 bits or floating point a channel) of as many
// pixels would take up to 4 GiB as decoded, so the decoded picture is held to 1 GiB as well.
constexpr std::uint64_t ofMaxDecodedBytes = std::uint64_t{1} << 30;

// Nor may either side pass 1,000,000 pixels (far beyond any panorama within the pixel limit): the
// bicubic resize keeps a table of about 32 bytes for every pixel of a side, which a picture one
// pixel wide and 88 million tall made 2.8 GB, and libpng refuses any side beyond 1,000,000 (its
// default, which FreeImage gives no way to raise), so this limit holds for every format alike.
constexpr std::uint64_t ofMaxPictureSide = 1000000;

bool ofPictureSizeAcceptable(std::uint64_t width, std::uint64_t height);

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
    // EXIF orientation, 1 to 8 (1: as stored); read from a JPEG's EXIF block, 1 elsewhere.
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

// Whether a file that no format's signature names is a WBMP, which has none.
bool ofLooksLikeWbmp(ofPictureBytes file);
