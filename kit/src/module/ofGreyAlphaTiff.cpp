// Grey + alpha TIFFs through libtiff's RGBA interface, from the file's bytes in memory (decoder
// process).
#include "module/ofGreyAlphaTiff.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace ofFreeImage {

namespace {

struct MemoryFile {
    ofPictureBytes bytes;
    toff_t place = 0;
};

tsize_t readMemory(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0 || file->place >= file->bytes.size) {
        return 0;
    }
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(size), file->bytes.size - file->place);
    std::memcpy(buffer, file->bytes.data + file->place, count);
    file->place += count;
    return static_cast<tsize_t>(count);
}
tsize_t writeNothing(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t seekMemory(thandle_t handle, toff_t offset, int origin) {
    auto* file = static_cast<MemoryFile*>(handle);
    const toff_t base = origin == SEEK_CUR ? file->place : origin == SEEK_END ? file->bytes.size : 0;
    file->place = base + offset;
    return file->place;
}
int closeNothing(thandle_t) { return 0; }
toff_t sizeOfMemory(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size; }
int mapMemory(thandle_t handle, tdata_t* base, toff_t* size) {
    auto* file = static_cast<MemoryFile*>(handle);
    *base = const_cast<unsigned char*>(file->bytes.data);
    *size = file->bytes.size;
    return 1;
}
void unmapNothing(thandle_t, tdata_t, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct RgbaImageEnd {
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

// The grey + alpha pictures this reader takes: 8-bit ones, and 16-bit ones in strips (libtiff's RGBA
// interface drops a 16-bit grey picture's alpha, and only strips are read by scanlines).
bool isGreyWithAlpha(TIFF* tiff, std::uint16_t& bits, std::uint16_t& photometric) {
    std::uint16_t samples = 0, extraCount = 0;
    std::uint16_t* extraKinds = nullptr;
    return TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1 &&
           (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
           TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples) == 1 && samples == 2 &&
           TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits) == 1 &&
           (bits == 8 || (bits == 16 && !TIFFIsTiled(tiff))) &&
           TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) == 1 && extraCount == 1 &&
           extraKinds && (extraKinds[0] == EXTRASAMPLE_UNASSALPHA || extraKinds[0] == EXTRASAMPLE_ASSOCALPHA);
}

// 8 bits a sample: libtiff's RGBA interface, which takes strips, tiles, planes and every
// compression, and whiteness as well as blackness for grey.
Bitmap shallowPicture(TIFF* tiff) {
    char message[1024] = {};
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&image, tiff, 0, message)) {
        return nullptr;
    }
    const std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> ending(&image);
    // The rows as stored: the decoder turns the picture by its orientation, as for every format.
    image.req_orientation = image.orientation;
    const std::uint32_t width = image.width;
    const std::uint32_t height = image.height;
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    if (!TIFFRGBAImageGet(&image, raster.data(), width, height)) {
        return nullptr;
    }
    Bitmap rgba(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 32));
    if (!rgba) {
        return nullptr;
    }
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint32_t* source = raster.data() + std::size_t{row} * width;
        BYTE* target = FreeImage_GetScanLine(rgba.get(), static_cast<int>(height - 1 - row));
        for (std::uint32_t column = 0; column < width; ++column, target += 4) {
            target[FI_RGBA_RED] = static_cast<BYTE>(TIFFGetR(source[column]));
            target[FI_RGBA_GREEN] = static_cast<BYTE>(TIFFGetG(source[column]));
            target[FI_RGBA_BLUE] = static_cast<BYTE>(TIFFGetB(source[column]));
            target[FI_RGBA_ALPHA] = static_cast<BYTE>(TIFFGetA(source[column]));
        }
    }
    return rgba;
}

// 16 bits a sample, in strips: the scanlines, each sample's high byte (as the kit brings 16-bit
// grey to 8 bits), grey and alpha side by side or one plane after the other.
Bitmap deepPicture(TIFF* tiff, bool whiteIsZero) {
    std::uint32_t width = 0, height = 0;
    std::uint16_t planes = PLANARCONFIG_CONTIG;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planes);
    const bool separate = planes == PLANARCONFIG_SEPARATE;
    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    const std::size_t samplesPerLine = std::size_t{width} * (separate ? 1 : 2);
    Bitmap rgba(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 32));
    if (!rgba || lineBytes < static_cast<tmsize_t>(samplesPerLine * 2)) {
        return nullptr;
    }
    std::vector<std::uint16_t> line(static_cast<std::size_t>(lineBytes + 1) / 2);
    // A plane is read to its end before the next, so that no strip is decoded twice.
    for (std::uint16_t plane = 0; plane < (separate ? 2 : 1); ++plane) {
        for (std::uint32_t row = 0; row < height; ++row) {
            if (TIFFReadScanline(tiff, line.data(), row, plane) != 1) {
                return nullptr;
            }
            BYTE* target = FreeImage_GetScanLine(rgba.get(), static_cast<int>(height - 1 - row));
            for (std::uint32_t column = 0; column < width; ++column, target += 4) {
                const auto grey = static_cast<BYTE>(line[separate ? column : 2 * column] >> 8);
                const auto alpha = static_cast<BYTE>(line[separate ? column : 2 * column + 1] >> 8);
                if (!separate || plane == 0) {
                    const BYTE shown = whiteIsZero ? static_cast<BYTE>(255 - grey) : grey;
                    target[FI_RGBA_RED] = target[FI_RGBA_GREEN] = target[FI_RGBA_BLUE] = shown;
                }
                if (!separate || plane == 1) {
                    target[FI_RGBA_ALPHA] = separate ? grey : alpha;
                }
            }
        }
    }
    return rgba;
}

}  // namespace

bool readGreyAlphaTiff(ofPictureBytes file, Bitmap& picture) {
    picture.reset();
    MemoryFile memory{file, 0};
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpen("picture", "r", &memory, readMemory, writeNothing, seekMemory,
                                                                closeNothing, sizeOfMemory, mapMemory, unmapNothing));
    std::uint16_t bits = 0, photometric = 0;
    if (!tiff || !isGreyWithAlpha(tiff.get(), bits, photometric)) {
        return false;
    }
    picture = bits == 8 ? shallowPicture(tiff.get()) : deepPicture(tiff.get(), photometric == PHOTOMETRIC_MINISWHITE);
    return true;
}

}  // namespace ofFreeImage
