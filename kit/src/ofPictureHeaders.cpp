#include "ofPictureHeaders.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::uint64_t fileLength(std::FILE* file) {
    const long length = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

bool readFromStart(std::FILE* file, unsigned char* buffer, std::size_t size) {
    return std::fseek(file, 0, SEEK_SET) == 0 && std::fread(buffer, 1, size, file) == size;
}

}  // namespace

bool ofPictureSizeAcceptable(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= ofMaxPictureSide && height <= ofMaxPictureSide &&
           width * height <= ofMaxPicturePixels;
}

// No LZW code gives more than 4096 pixels, and none is shorter than 3 bits, so no GIF holds more
// than this many pixels for every byte. FreeImage fills a cut one up to the size it claims: 242
// bytes claiming 11308 x 11308 cost 2.6 s and 470 MB.
constexpr std::uint64_t maxGifPixelsPerByte = 4096 * 8 / 3;

// FreeImage cannot read a GIF's header alone, so the sizes it would allocate for, the logical
// screen's and the first image's, are read here, and a file too short for the first is refused.
bool ofGifHeaderAcceptable(std::FILE* file, std::uint64_t& width, std::uint64_t& height) {
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return false;
    }
    bool ended = false;
    // Past the end of a short file the bytes read count as 0 (not EOF's -1, which shifted left
    // would be undefined), and the checks below see the end.
    const auto byte = [&] {
        const int value = std::fgetc(file);
        ended = ended || value == EOF;
        return value == EOF ? 0 : value;
    };
    const auto word = [&byte] {
        const int low = byte();
        return low | (byte() << 8);
    };
    const auto skip = [&](long count) { ended = ended || std::fseek(file, count, SEEK_CUR) != 0; };
    const auto skipSubBlocks = [&] {
        for (int length = byte(); length > 0 && !ended; length = byte()) {
            skip(length);
        }
    };
    const auto colorTableBytes = [](int flags) { return (flags & 0x80) ? 3 << ((flags & 0x07) + 1) : 0; };

    skip(6);  // signature and version
    const int screenWidth = word();
    const int screenHeight = word();
    const int screenFlags = byte();
    skip(2 + colorTableBytes(screenFlags));
    if (ended || !ofPictureSizeAcceptable(static_cast<std::uint64_t>(screenWidth),
                                          static_cast<std::uint64_t>(screenHeight))) {
        return false;
    }
    for (int block = byte(); !ended; block = byte()) {
        if (block == 0x21) {
            byte();  // extension label
            skipSubBlocks();
        } else if (block == 0x2C) {
            skip(4);  // image position
            width = static_cast<std::uint64_t>(word());
            height = static_cast<std::uint64_t>(word());
            return !ended && ofPictureSizeAcceptable(width, height) && fileLength(file) * maxGifPixelsPerByte >= width * height;
        } else {
            return false;
        }
    }
    return false;
}

// A TGA too short for its pixels is cut. A run-length coded one needs at least a count byte and one
// pixel for every 128 pixels: FreeImage spends about a microsecond on every pixel that a cut file
// lacks (17 s for 4096 x 4096 claimed in 82 bytes). An uncompressed one needs all its pixels:
// FreeImage decodes 40705 x 4139 claimed in 4 KB into 670 MB. So such files are refused; what a
// longer file can cost then grows with its length, not with the size it claims.
bool ofTgaLengthAcceptable(std::FILE* file, std::uint64_t pixels) {
    unsigned char header[18] = {};
    if (!readFromStart(file, header, sizeof header)) {
        return false;
    }
    const unsigned imageType = header[2];
    const bool runLengthCoded = imageType >= 9 && imageType <= 11;
    const bool uncompressed = imageType >= 1 && imageType <= 3;
    if (!runLengthCoded && !uncompressed) {
        return true;
    }
    const std::uint64_t pixelBytes = std::max((header[16] + 7u) / 8u, 1u);
    const std::uint64_t pixelDataBytes = runLengthCoded ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
    return fileLength(file) >= sizeof header + header[0] + pixelDataBytes;
}

// PNM pictures are not compressed, so a file shorter than its pixels is cut, and FreeImage spends
// up to half a microsecond on every pixel that it lacks (38 s for 4 x 61432718 claimed in 84
// bytes). A file too short to hold its pixels is refused: at least a byte for every sample in text
// (P1 to P3), the samples' own bytes in binary (P4 to P6).
bool ofPnmLengthAcceptable(std::FILE* file, std::uint64_t width, std::uint64_t height, unsigned bitsPerPixel) {
    unsigned char magic[2] = {};
    if (!readFromStart(file, magic, sizeof magic) || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') {
        return false;
    }
    const int kind = magic[1] - '0';
    const std::uint64_t samples = (kind == 3 || kind == 6) ? 3 : 1;
    const std::uint64_t leastBytes =
        kind <= 3 ? width * height * samples : (width * bitsPerPixel + 7) / 8 * height;
    return fileLength(file) >= leastBytes;
}

// A PCX's run-length code gives at most 63 bytes of scanline for every 2 bytes of file, and
// FreeImage spends about 20 ns on every byte that a cut file lacks (6 s for three planes of
// 16384 x 16384 claimed in 192 bytes), so a file too short to hold its scanlines is refused.
bool ofPcxLengthAcceptable(std::FILE* file, std::uint64_t height) {
    unsigned char header[128] = {};
    if (!readFromStart(file, header, sizeof header)) {
        return false;
    }
    const std::uint64_t planes = header[65];
    const std::uint64_t bytesPerLine = header[66] | (header[67] << 8);
    const std::uint64_t scanlineBytes = planes * bytesPerLine * height;
    const bool runLengthCoded = header[2] == 1;
    const std::uint64_t leastBytes =
        sizeof header + (runLengthCoded ? (scanlineBytes + 62) / 63 * 2 : scanlineBytes);
    return fileLength(file) >= leastBytes;
}

namespace {

std::uint32_t littleEndian32(const unsigned char* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
}

std::uint16_t littleEndian16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// The bytes of uncompressed rows (BI_RGB or BI_BITFIELDS) that a BITMAPINFOHEADER-style header
// claims, or 0 for compressed rows, whose length says nothing.
std::uint64_t uncompressedRowBytes(const unsigned char* info, std::uint64_t rows) {
    const std::uint64_t width = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(littleEndian32(info + 4)))));
    const std::uint64_t bitsPerPixel = littleEndian16(info + 14);
    const std::uint32_t compression = littleEndian32(info + 16);
    if (compression != 0 && compression != 3) {
        return 0;
    }
    return (width * bitsPerPixel + 31) / 32 * 4 * rows;
}

bool readAt(std::FILE* file, long offset, unsigned char* buffer, std::size_t size) {
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(buffer, 1, size, file) == size;
}

}  // namespace

// An uncompressed BMP too short for its rows is cut; FreeImage turns one that claims 16384 x 16384
// in a few bytes into a gigabyte of nothing.
bool ofBmpLengthAcceptable(std::FILE* file) {
    unsigned char header[14 + 20] = {};
    if (!readFromStart(file, header, sizeof header)) {
        return true;  // too short to say; FreeImage decides
    }
    const std::uint64_t rows = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(littleEndian32(header + 14 + 8)))));
    const std::uint64_t pixelOffset = littleEndian32(header + 10);
    const std::uint64_t rowBytes = uncompressedRowBytes(header + 14, rows);
    return rowBytes == 0 || fileLength(file) >= pixelOffset + rowBytes;
}

// The same for an icon whose first picture is a BMP: its rows (the picture's height is told twice
// over, for the picture and its mask) must fit in the file.
bool ofIcoLengthAcceptable(std::FILE* file) {
    unsigned char directory[6 + 16] = {};
    unsigned char info[20] = {};
    if (!readFromStart(file, directory, sizeof directory)) {
        return false;
    }
    // An icon whose first picture lies beyond its end holds nothing FreeImage could read sensibly;
    // it took the bytes it found elsewhere for a header of 22071 x 195007288.
    const std::uint64_t pictureOffset = littleEndian32(directory + 6 + 12);
    if (!readAt(file, static_cast<long>(pictureOffset), info, sizeof info)) {
        return false;
    }
    if (info[0] == 0x89 && info[1] == 'P' && info[2] == 'N' && info[3] == 'G') {
        return true;  // a PNG picture, whose length says nothing
    }
    const std::uint64_t rows = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(littleEndian32(info + 8))))) / 2;
    const std::uint64_t rowBytes = uncompressedRowBytes(info, rows);
    return rowBytes == 0 || fileLength(file) >= pictureOffset + littleEndian32(info) + rowBytes;
}
