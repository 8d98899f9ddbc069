// The kit's bounded header readers (decoder process): every read is checked against the file's
// length, and none allocates or loops beyond what the file's bytes give.
#include "decoder/headers/ofPictureHeaders.h"

#include "decoder/headers/ofJpegSegments.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Bounded access to the bytes: every read past the end gives false, never a byte.
struct Bytes {
    const unsigned char* data;
    std::size_t size;

    bool has(std::uint64_t offset, std::uint64_t length) const { return offset <= size && length <= size - offset; }
    unsigned at(std::uint64_t offset) const { return data[offset]; }
    std::uint32_t be16(std::uint64_t offset) const { return (at(offset) << 8) | at(offset + 1); }
    std::uint32_t be32(std::uint64_t offset) const { return (be16(offset) << 16) | be16(offset + 2); }
    std::uint32_t le16(std::uint64_t offset) const { return at(offset) | (at(offset + 1) << 8); }
    std::uint32_t le32(std::uint64_t offset) const { return le16(offset) | (le16(offset + 2) << 16); }
    bool startsWith(std::uint64_t offset, const char* text) const {
        const std::size_t length = std::strlen(text);
        return has(offset, length) && std::memcmp(data + offset, text, length) == 0;
    }
    Bytes from(std::uint64_t offset, std::uint64_t length) const {
        return {data + offset, static_cast<std::size_t>(length)};
    }
};

std::uint64_t signedMagnitude(std::uint32_t value) {
    const auto asSigned = static_cast<std::int64_t>(static_cast<std::int32_t>(value));
    return static_cast<std::uint64_t>(asSigned < 0 ? -asSigned : asSigned);
}

bool accept(ofPictureHeader& header, std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel = 4) {
    if (!ofPictureSizeAcceptable(width, height) || width * bytesPerPixel * height > ofMaxDecodedBytes) {
        return false;
    }
    header.width = width;
    header.height = height;
    header.decodedRowBytes = width * bytesPerPixel;
    return true;
}

// TIFF-shaped data: a TIFF file, or the TIFF header and directories of an EXIF block. An entry's
// values lie in its value field when they fit there (4 bytes, 8 in BigTIFF) and at the offset that
// field holds when they do not, counted from the data's start.
class TiffData {
public:
    struct Entry {
        std::uint64_t tag = 0;
        std::uint64_t type = 0;
        std::uint64_t count = 0;
        std::uint64_t values = 0;  // where the values lie
        // Whether its type is one whose size TIFF tells and its values all lie in the data.
        bool inData = false;
    };

    // Reads the header; false for data that is no TIFF.
    bool open(Bytes tiff) {
        bytes = tiff;
        little = bytes.startsWith(0, "II");
        if ((!little && !bytes.startsWith(0, "MM")) || !bytes.has(0, 8)) {
            return false;
        }
        big = u16(2) == 43;
        if (big) {
            return bytes.has(0, 16) && u16(4) == 8 && u16(6) == 0;
        }
        return u16(2) == 42;
    }

    // Where the first directory lies.
    std::uint64_t firstDirectory() const { return big ? u64(8) : u32(4); }

    // The number of entries of the directory at that offset; false when it is not in the data.
    bool entryCount(std::uint64_t directory, std::uint64_t& count) const {
        if (!bytes.has(directory, countBytes())) {
            return false;
        }
        count = big ? u64(directory) : u16(directory);
        return true;
    }

    // Entry `index` of that directory; false when the entry is not in the data.
    bool entry(std::uint64_t directory, std::uint64_t index, Entry& entry) const {
        const std::uint64_t entryBytes = big ? 20 : 12;
        const std::uint64_t fieldBytes = big ? 8 : 4;
        if (directory > bytes.size || index > bytes.size / entryBytes) {
            return false;
        }
        const std::uint64_t at = directory + countBytes() + index * entryBytes;
        if (!bytes.has(at, entryBytes)) {
            return false;
        }
        entry.tag = u16(at);
        entry.type = u16(at + 2);
        entry.count = big ? u64(at + 4) : u32(at + 4);
        const std::uint64_t size = typeSize(entry.type);
        const std::uint64_t field = at + (big ? 12 : 8);
        entry.inData = size != 0 && entry.count <= bytes.size / size;
        if (entry.inData) {
            entry.values = entry.count * size <= fieldBytes ? field : big ? u64(field) : u32(field);
            entry.inData = bytes.has(entry.values, entry.count * size);
        }
        return true;
    }

    // Value `index` of an entry of unsigned integers (BYTE, SHORT, LONG, LONG8); false for any other
    // type, values not in the data, or an index beyond its count.
    bool integer(const Entry& entry, std::uint64_t index, std::uint64_t& value) const {
        if (!entry.inData || index >= entry.count) {
            return false;
        }
        const std::uint64_t at = entry.values + index * typeSize(entry.type);
        switch (entry.type) {
        case 1: value = bytes.at(at); return true;
        case 3: value = u16(at); return true;
        case 4: value = u32(at); return true;
        case 16: value = u64(at); return true;
        default: return false;
        }
    }

private:
    static std::uint64_t typeSize(std::uint64_t type) {
        // BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT,
        // DOUBLE, IFD; then BigTIFF's LONG8, SLONG8 and IFD8.
        static const unsigned sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
        return type < sizeof sizes / sizeof sizes[0] ? sizes[type] : 0;
    }
    std::uint64_t countBytes() const { return big ? 8 : 2; }
    std::uint64_t u16(std::uint64_t at) const { return little ? bytes.le16(at) : bytes.be16(at); }
    std::uint64_t u32(std::uint64_t at) const { return little ? bytes.le32(at) : bytes.be32(at); }
    std::uint64_t u64(std::uint64_t at) const {
        return little ? u32(at) | (u32(at + 4) << 32) : (u32(at) << 32) | u32(at + 4);
    }

    Bytes bytes{nullptr, 0};
    bool little = false;
    bool big = false;
};

constexpr std::uint64_t orientationTag = 0x0112;

// An Orientation entry's value: one SHORT of 1 to 8; anything else is taken as 1 (as stored), as
// viewers take it.
int orientationOf(const TiffData& tiff, const TiffData::Entry& entry) {
    std::uint64_t value = 0;
    return entry.type == 3 && entry.count == 1 && tiff.integer(entry, 0, value) && value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

// The orientation of TIFF-shaped data, from its first directory; 1 without one.
int tiffOrientation(Bytes bytes) {
    TiffData tiff;
    std::uint64_t entries = 0;
    if (!tiff.open(bytes) || !tiff.entryCount(tiff.firstDirectory(), entries)) {
        return 1;
    }
    TiffData::Entry entry;
    for (std::uint64_t index = 0; index < entries && tiff.entry(tiff.firstDirectory(), index, entry); ++index) {
        if (entry.tag == orientationTag) {
            return orientationOf(tiff, entry);
        }
    }
    return 1;
}

// An EXIF block: TIFF-shaped data, behind "Exif\0\0" in a JPEG (and as some writers put it in a PNG
// or WebP too).
int exifOrientation(Bytes exif) {
    return exif.startsWith(0, "Exif") && exif.has(0, 6) ? tiffOrientation(exif.from(6, exif.size - 6)) : tiffOrientation(exif);
}

// zlib gives at most 1032 bytes for every byte of its stream.
constexpr std::uint64_t maxDeflateRatio = 1032;

bool readPng(Bytes file, ofPictureHeader& header) {
    if (!file.startsWith(0, "\x89PNG\r\n\x1a\n") || !file.has(8, 8 + 13) || file.be32(8) != 13 ||
        !file.startsWith(12, "IHDR")) {
        return false;
    }
    const std::uint64_t width = file.be32(16);
    const std::uint64_t height = file.be32(20);
    const unsigned depth = file.at(24);
    const unsigned colourType = file.at(25);
    static const unsigned channelsOfType[7] = {1, 0, 3, 1, 2, 0, 4};
    if (colourType > 6 || channelsOfType[colourType] == 0 || depth == 0 || depth > 16) {
        return false;
    }
    const unsigned channels = channelsOfType[colourType];
    // FreeImage keeps 16-bit samples (grey as 16-bit grey, grey with alpha as 16-bit RGBA) and
    // turns everything shallower into at most 32 bits a pixel.
    static const unsigned deepBytesOfType[7] = {2, 0, 6, 0, 8, 0, 8};
    const unsigned decodedBytesPerPixel = depth == 16 ? deepBytesOfType[colourType] : 4u;
    // The rows as stored, each behind its filter byte, must fit what the file can inflate to.
    const std::uint64_t storedRowBytes = (width * channels * depth + 7) / 8 + 1;
    if (ofPictureSizeAcceptable(width, height) && file.size * maxDeflateRatio < storedRowBytes * height) {
        return false;
    }
    return decodedBytesPerPixel != 0 && accept(header, width, height, decodedBytesPerPixel);
}

// A PNG's orientation, from its first eXIf chunk, which viewers take before or after the pixels.
int pngOrientation(Bytes file) {
    for (std::uint64_t at = 8; file.has(at, 12) && !file.startsWith(at + 4, "IEND");) {
        const std::uint64_t length = file.be32(at);
        if (!file.has(at + 8, length)) {
            return 1;
        }
        if (file.startsWith(at + 4, "eXIf")) {
            return exifOrientation(file.from(at + 8, length));
        }
        at += 12 + length;
    }
    return 1;
}

bool readJpeg(Bytes file, ofPictureHeader& header) {
    const std::vector<ofJpegSegment> segments = ofJpegSegmentsBeforeScan({file.data, file.size});
    bool orientationSeen = false;
    for (const ofJpegSegment& segment : segments) {
        const Bytes body = file.from(segment.offset + 4, segment.length - 4);
        if (segment.marker == 0xE1 && !orientationSeen && body.startsWith(0, "Exif")) {
            orientationSeen = true;
            header.orientation = exifOrientation(body);
        }
        if (ofJpegIsFrameHeader(segment.marker)) {
            if (!body.has(0, 6)) {
                return false;
            }
            // A height of 0 is told later, in a DNL segment, which FreeImage's reader does not take.
            return accept(header, body.be16(3), body.be16(1), 4);
        }
    }
    return false;
}

// No LZW code gives more than 4096 pixels, and none is shorter than 3 bits, so no GIF holds more
// than this many pixels for every byte. FreeImage fills a cut one up to the size it claims: 242
// bytes claiming 11308 x 11308 cost 2.6 s and 470 MB.
constexpr std::uint64_t maxGifPixelsPerByte = 4096 * 8 / 3;

// The first image's size (the logical screen's, which FreeImage allocates too, must be acceptable).
bool readGif(Bytes file, ofPictureHeader& header) {
    if (!file.has(0, 13)) {
        return false;
    }
    const auto colourTableBytes = [](unsigned flags) -> std::uint64_t { return (flags & 0x80) ? 3u << ((flags & 0x07) + 1) : 0; };
    if (!ofPictureSizeAcceptable(file.le16(6), file.le16(8))) {
        return false;
    }
    std::uint64_t at = 13 + colourTableBytes(file.at(10));
    while (file.has(at, 1)) {
        const unsigned block = file.at(at);
        if (block == 0x21) {
            at += 2;
            while (file.has(at, 1) && file.at(at) != 0) {
                at += 1 + file.at(at);
            }
            at += 1;
        } else if (block == 0x2C) {
            if (!file.has(at, 10)) {
                return false;
            }
            const std::uint64_t width = file.le16(at + 5);
            const std::uint64_t height = file.le16(at + 7);
            return file.size * maxGifPixelsPerByte >= width * height && accept(header, width, height);
        } else {
            return false;
        }
    }
    return false;
}

// The bytes of uncompressed rows (BI_RGB, BI_BITFIELDS or BI_ALPHABITFIELDS), or 0 for rows whose
// length says nothing.
std::uint64_t uncompressedRowBytes(std::uint64_t width, std::uint64_t rows, unsigned bitsPerPixel, std::uint32_t compression) {
    if (compression != 0 && compression != 3 && compression != 6) {
        return 0;
    }
    return (width * bitsPerPixel + 31) / 32 * 4 * rows;
}

// A BMP's info header at the offset: OS/2's 12-byte BITMAPCOREHEADER or one of the
// BITMAPINFOHEADER family (40 bytes and the longer ones that begin like it).
bool readBmpInfo(Bytes file, std::uint64_t at, std::uint64_t& width, std::uint64_t& height, unsigned& bitsPerPixel,
                 std::uint32_t& compression) {
    if (!file.has(at, 12)) {
        return false;
    }
    if (file.le32(at) == 12) {
        width = file.le16(at + 4);
        height = file.le16(at + 6);
        bitsPerPixel = file.le16(at + 10);
        compression = 0;
        return true;
    }
    if (file.le32(at) < 40 || !file.has(at, 40)) {
        return false;
    }
    // FreeImage refuses a negative width and reads a negative height as a top-down picture.
    if (static_cast<std::int32_t>(file.le32(at + 4)) < 0) {
        return false;
    }
    width = file.le32(at + 4);
    height = signedMagnitude(file.le32(at + 8));
    bitsPerPixel = file.le16(at + 14);
    compression = file.le32(at + 16);
    return true;
}

// An uncompressed BMP too short for its rows is cut; FreeImage turns one that claims 16384 x 16384
// in a few bytes into a gigabyte of nothing.
bool readBmp(Bytes file, ofPictureHeader& header) {
    std::uint64_t width = 0, height = 0;
    unsigned bitsPerPixel = 0;
    std::uint32_t compression = 0;
    if (!file.startsWith(0, "BM") || !file.has(0, 14) || !readBmpInfo(file, 14, width, height, bitsPerPixel, compression)) {
        return false;
    }
    const std::uint64_t rowBytes = uncompressedRowBytes(width, height, bitsPerPixel, compression);
    if (rowBytes != 0 && file.size < file.le32(10) + rowBytes) {
        return false;
    }
    return accept(header, width, height);
}

// An icon's first picture, a BMP without its file header (its height told twice over, for the
// picture and its mask) or a PNG, whose rows must fit in the file.
bool readIco(Bytes file, ofPictureHeader& header) {
    if (!file.has(0, 6 + 16) || file.le16(0) != 0 || file.le16(2) != 1 || file.le16(4) == 0) {
        return false;
    }
    // An icon whose first picture lies beyond its end holds nothing FreeImage could read sensibly;
    // it took the bytes it found elsewhere for a header of 22071 x 195007288.
    const std::uint64_t pictureOffset = file.le32(6 + 12);
    if (!file.has(pictureOffset, 20)) {
        return false;
    }
    const Bytes picture = file.from(pictureOffset, file.size - pictureOffset);
    if (picture.startsWith(0, "\x89PNG")) {
        return readPng(picture, header);
    }
    std::uint64_t width = 0, height = 0;
    unsigned bitsPerPixel = 0;
    std::uint32_t compression = 0;
    if (picture.le32(0) != 40 || !readBmpInfo(picture, 0, width, height, bitsPerPixel, compression)) {
        return false;
    }
    height /= 2;
    const std::uint64_t rowBytes = uncompressedRowBytes(width, height, bitsPerPixel, compression);
    if (rowBytes != 0 && picture.size < 40 + rowBytes) {
        return false;
    }
    return accept(header, width, height);
}

// A TGA too short for its pixels is cut. A run-length coded one needs at least a count byte and one
// pixel for every 128 pixels: FreeImage spends about a microsecond on every pixel that a cut file
// lacks (17 s for 4096 x 4096 claimed in 82 bytes). An uncompressed one needs all its pixels:
// FreeImage decodes 40705 x 4139 claimed in 4 KB into 670 MB. So such files are refused; what a
// longer file can cost then grows with its length, not with the size it claims.
bool readTga(Bytes file, ofPictureHeader& header) {
    if (!file.has(0, 18)) {
        return false;
    }
    const std::uint64_t width = file.le16(12);
    const std::uint64_t height = file.le16(14);
    const unsigned imageType = file.at(2);
    const bool runLengthCoded = imageType >= 9 && imageType <= 11;
    const bool uncompressed = imageType >= 1 && imageType <= 3;
    if (runLengthCoded || uncompressed) {
        const std::uint64_t pixels = width * height;
        const std::uint64_t pixelBytes = std::max((file.at(16) + 7u) / 8u, 1u);
        const std::uint64_t pixelDataBytes = runLengthCoded ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
        if (file.size < 18 + file.at(0) + pixelDataBytes) {
            return false;
        }
    }
    return accept(header, width, height);
}

// PNM pictures are not compressed, so a file shorter than its pixels is cut, and FreeImage spends
// up to half a microsecond on every pixel that it lacks (38 s for 4 x 61432718 claimed in 84
// bytes). A file too short to hold its pixels is refused: at least a byte for every sample in text
// (P1 to P3), the samples' own bytes in binary (P4 to P6).
bool readPnm(Bytes file, ofPictureHeader& header) {
    if (!file.has(0, 2) || file.at(0) != 'P' || file.at(1) < '1' || file.at(1) > '6') {
        return false;
    }
    const int kind = static_cast<int>(file.at(1)) - '0';
    std::uint64_t at = 2;
    // The numbers of the header, after white space and comments, as FreeImage reads them; any
    // beyond the side limit stands for "too large".
    const auto number = [&](std::uint64_t& value) {
        while (file.has(at, 1) && (std::isspace(file.at(at)) || file.at(at) == '#')) {
            if (file.at(at) == '#') {
                while (file.has(at, 1) && file.at(at) != '\n' && file.at(at) != '\r') {
                    ++at;
                }
            } else {
                ++at;
            }
        }
        if (!file.has(at, 1) || !std::isdigit(file.at(at))) {
            return false;
        }
        value = 0;
        for (; file.has(at, 1) && std::isdigit(file.at(at)); ++at) {
            value = std::min<std::uint64_t>(value * 10 + (file.at(at) - '0'), ofMaxPictureSide + 1);
        }
        return true;
    };
    std::uint64_t width = 0, height = 0, maximum = 1;
    if (!number(width) || !number(height) || (kind != 1 && kind != 4 && !number(maximum))) {
        return false;
    }
    const std::uint64_t samples = (kind == 3 || kind == 6) ? 3 : 1;
    const std::uint64_t bitsPerPixel = (kind == 1 || kind == 4) ? 1 : samples * (maximum > 255 ? 16 : 8);
    const std::uint64_t leastBytes = kind <= 3 ? width * height * samples : (width * bitsPerPixel + 7) / 8 * height;
    if (!ofPictureSizeAcceptable(width, height) || file.size < leastBytes) {
        return false;
    }
    return accept(header, width, height, std::max<std::uint64_t>(4, (bitsPerPixel + 7) / 8));
}

// A PCX's run-length code gives at most 63 bytes of scanline for every 2 bytes of file, and
// FreeImage spends about 20 ns on every byte that a cut file lacks (6 s for three planes of
// 16384 x 16384 claimed in 192 bytes), so a file too short to hold its scanlines is refused.
bool readPcx(Bytes file, ofPictureHeader& header) {
    if (!file.has(0, 128) || file.at(0) != 10) {
        return false;
    }
    const std::uint32_t left = file.le16(4), top = file.le16(6), right = file.le16(8), bottom = file.le16(10);
    if (right < left || bottom < top) {
        return false;
    }
    const std::uint64_t width = right - left + 1;
    const std::uint64_t height = bottom - top + 1;
    const std::uint64_t scanlineBytes = std::uint64_t{file.at(65)} * file.le16(66) * height;
    const bool runLengthCoded = file.at(2) == 1;
    if (file.size < 128 + (runLengthCoded ? (scanlineBytes + 62) / 63 * 2 : scanlineBytes)) {
        return false;
    }
    return accept(header, width, height);
}

// SGI: 8-bit channels only (FreeImage's reader takes no others), all of them in the file when
// uncompressed, and the two row tables in the file when run-length coded.
bool readSgi(Bytes file, ofPictureHeader& header) {
    if (!file.has(0, 512) || file.be16(0) != 474 || file.at(3) != 1 || file.be32(104) != 0) {
        return false;
    }
    const unsigned dimension = file.be16(4);
    const std::uint64_t width = file.be16(6);
    const std::uint64_t height = dimension < 2 ? 1 : file.be16(8);
    const std::uint64_t channels = dimension < 3 ? 1 : file.be16(10);
    if (channels < 1 || channels > 4) {
        return false;
    }
    const bool runLengthCoded = file.at(2) == 1;
    const std::uint64_t leastBytes = 512 + (runLengthCoded ? 8 * height * channels : width * height * channels);
    return file.size >= leastBytes && accept(header, width, height);
}

// A JPEG 2000 codestream's size from its SIZ segment, which must follow its start.
bool readJpeg2000(Bytes file, ofPictureHeader& header) {
    if (!file.has(0, 4 + 38) || file.be16(0) != 0xFF4F || file.be16(2) != 0xFF51) {
        return false;
    }
    const std::uint64_t right = file.be32(8), bottom = file.be32(12), left = file.be32(16), top = file.be32(20);
    const unsigned components = file.be16(40);
    if (right <= left || bottom <= top || components < 1 || components > 4 || !file.has(42, 3 * components)) {
        return false;
    }
    unsigned deepest = 0;
    for (unsigned component = 0; component < components; ++component) {
        deepest = std::max(deepest, (file.at(42 + 3 * component) & 0x7Fu) + 1);
    }
    const std::uint64_t bytesPerPixel = deepest > 8 ? 2 * std::max(components, 1u) : 4;
    return accept(header, right - left, bottom - top, bytesPerPixel);
}

// A JP2 file's codestream, in its contiguous codestream box, gives the size the decoder works to.
bool readJp2(Bytes file, ofPictureHeader& header) {
    std::uint64_t at = 0;
    while (file.has(at, 8)) {
        std::uint64_t length = file.be32(at);
        std::uint64_t bodyOffset = 8;
        if (length == 1) {
            if (!file.has(at, 16) || file.be32(at + 8) != 0) {
                return false;
            }
            length = file.be32(at + 12);
            bodyOffset = 16;
        } else if (length == 0) {
            length = file.size - at;
        }
        if (length < bodyOffset || !file.has(at, length)) {
            return false;
        }
        if (file.startsWith(at + 4, "jp2c")) {
            return readJpeg2000(file.from(at + bodyOffset, length - bodyOffset), header);
        }
        at += length;
    }
    return false;
}

// IFF: FreeImage walks the chunks as long as the FORM's size says, and keeps walking past the end
// of a file whose chunks do not add up to it (12 bytes took it past 10 s), so the chunks must end
// exactly where the FORM does, inside the file, with a bitmap header before the body, and a body
// long enough for its rows (run-length coding gives at most 128 bytes for every 2).
bool readIff(Bytes file, ofPictureHeader& header) {
    if (!file.startsWith(0, "FORM") || !file.has(0, 12) || (!file.startsWith(8, "ILBM") && !file.startsWith(8, "PBM "))) {
        return false;
    }
    const bool packed = file.startsWith(8, "PBM ");
    std::uint64_t remaining = file.be32(4);
    if (remaining < 4 || !file.has(8, remaining)) {
        return false;
    }
    remaining -= 4;
    std::uint64_t at = 12;
    bool bitmapHeaderSeen = false;
    std::uint64_t width = 0, height = 0, planes = 0;
    bool compressed = false;
    while (remaining != 0) {
        if (remaining < 8 || !file.has(at, 8)) {
            return false;
        }
        const std::uint64_t size = file.be32(at + 4);
        const std::uint64_t padded = size + (size & 1);
        if (padded + 8 > remaining || !file.has(at + 8, size)) {
            return false;
        }
        if (file.startsWith(at, "BMHD")) {
            if (size < 20) {
                return false;
            }
            width = file.be16(at + 8);
            height = file.be16(at + 10);
            planes = file.at(at + 16) + (file.at(at + 17) & 1u);
            compressed = file.at(at + 18) == 1;
            if (planes == 0 || (planes > 8 && planes != 24)) {
                return false;
            }
            bitmapHeaderSeen = true;
        } else if (file.startsWith(at, "BODY")) {
            if (!bitmapHeaderSeen) {
                return false;
            }
            const std::uint64_t depth = planes > 8 ? 24 : 8;
            const std::uint64_t rowBytes = packed ? ((width * depth / 8) + 1) & ~std::uint64_t{1} : (width + 15) / 16 * 2 * planes;
            const std::uint64_t bodyBytes = rowBytes * height;
            if ((compressed ? size * 64 : size) < bodyBytes) {
                return false;
            }
            return accept(header, width, height);
        }
        at += 8 + padded;
        remaining -= 8 + padded;
    }
    return false;
}

// MNG and JNG: chunks, each in the file, up to the first picture's header: an embedded PNG's IHDR
// or a JNG's JHDR, whose size is the picture's.
bool readPngChunks(Bytes file, ofPictureHeader& header, bool jng) {
    std::uint64_t at = 8;
    while (file.has(at, 12)) {
        const std::uint64_t length = file.be32(at);
        if (!file.has(at + 8, length + 4)) {
            return false;
        }
        if (file.startsWith(at + 4, "IHDR") && !jng && length == 13) {
            const unsigned depth = file.at(at + 16);
            return accept(header, file.be32(at + 8), file.be32(at + 12), depth == 16 ? 8 : 4);
        }
        if (file.startsWith(at + 4, "JHDR") && length == 16) {
            return accept(header, file.be32(at + 8), file.be32(at + 12));
        }
        if (file.startsWith(at + 4, "MEND") || file.startsWith(at + 4, "IEND")) {
            return false;
        }
        at += 12 + length;
    }
    return false;
}

bool readMng(Bytes file, ofPictureHeader& header) {
    return file.startsWith(0, "\x8aMNG\r\n\x1a\n") && readPngChunks(file, header, false);
}

bool readJng(Bytes file, ofPictureHeader& header) {
    return file.startsWith(0, "\x8bJNG\r\n\x1a\n") && readPngChunks(file, header, true);
}

// WBMP type 0, as FreeImage reads it: multi-byte numbers (kept to 16 bits), extension headers
// skipped, then one bit a pixel, rows in whole bytes, all of them in the file.
bool readWbmp(Bytes file, ofPictureHeader& header, bool exactLength = false) {
    std::uint64_t at = 0;
    const auto multiByte = [&](std::uint32_t& value) {
        value = 0;
        while (file.has(at, 1)) {
            const unsigned byte = file.at(at++);
            value += byte & 0x7F;
            if ((byte & 0x80) == 0) {
                return true;
            }
            value <<= 7;
        }
        return false;
    };
    std::uint32_t type = 0, width = 0, height = 0;
    if (!multiByte(type) || type != 0 || !file.has(at, 1)) {
        return false;
    }
    const unsigned fixedHeader = file.at(at++);
    for (unsigned extension = fixedHeader; extension & 0x80;) {
        if (!file.has(at, 1)) {
            return false;
        }
        extension = file.at(at++);
        std::uint32_t ignored = 0;
        if ((extension & 0x60) == 0x00 && !multiByte(ignored)) {
            return false;
        }
        if ((extension & 0x60) == 0x60) {
            at += ((extension & 0x70) >> 4) + (extension & 0x0F);
        }
    }
    if (!multiByte(width) || !multiByte(height)) {
        return false;
    }
    width &= 0xFFFF;
    height &= 0xFFFF;
    const std::uint64_t rowBytes = (std::uint64_t{width} + 7) / 8 * height;
    return file.has(at, rowBytes) && (!exactLength || at + rowBytes == file.size) && accept(header, width, height);
}

// XBM, a C declaration: FreeImage reads its lines into a buffer of 512 bytes, one byte past the
// end for a line as long (a stack overflow), and then looks for as many hexadecimal values as its
// bits need; past the end of the file it looks for ever. So every line up to the declaration must
// be shorter, and the values must all be there, counted as FreeImage's reader takes them.
bool readXbm(Bytes file, ofPictureHeader& header) {
    constexpr std::uint64_t longestLine = 510;
    std::int64_t width = -1, height = -1;
    int version = 0;
    std::uint64_t at = 0;
    while (version == 0) {
        if (!file.has(at, 1)) {
            return false;
        }
        std::uint64_t end = at;
        while (file.has(end, 1) && file.at(end) != '\n') {
            ++end;
        }
        if (end - at >= longestLine) {
            return false;
        }
        const std::string line(reinterpret_cast<const char*>(file.data + at), end - at);
        at = end + 1;
        std::size_t position = 0;
        const auto skipSpace = [&] {
            while (position < line.size() && std::isspace(static_cast<unsigned char>(line[position]))) {
                ++position;
            }
        };
        const auto word = [&] {
            skipSpace();
            const std::size_t start = position;
            while (position < line.size() && !std::isspace(static_cast<unsigned char>(line[position]))) {
                ++position;
            }
            return line.substr(start, position - start);
        };
        if (line.compare(0, 7, "#define") == 0) {
            position = 7;
            const std::string name = word();
            skipSpace();
            std::size_t digits = position;
            while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) {
                ++digits;
            }
            if (name.empty() || digits == position) {
                continue;
            }
            if (digits - position > 7) {
                return false;
            }
            const std::int64_t value = std::stoll(line.substr(position, digits - position));
            const std::size_t underscore = name.rfind('_');
            const std::string suffix = underscore == std::string::npos ? name : name.substr(underscore + 1);
            if (suffix == "width") {
                width = value;
            } else if (suffix == "height") {
                height = value;
            }
            continue;
        }
        if (line.compare(0, 6, "static") == 0) {
            position = 6;
            const std::string kind = word();
            const std::string next = word();
            if (kind == "short" && !next.empty()) {
                version = 10;
            } else if (kind == "char" && !next.empty()) {
                version = 11;
            } else if (kind == "unsigned" && next == "char" && !word().empty()) {
                version = 11;
            }
        }
    }
    if (width <= 0 || height <= 0 || !ofPictureSizeAcceptable(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
        return false;
    }
    const std::uint64_t padding = (version == 10 && width % 16 >= 1 && width % 16 <= 8) ? 1 : 0;
    const std::uint64_t rasterBytes = (static_cast<std::uint64_t>(width) + 7) / 8 * static_cast<std::uint64_t>(height) + padding * static_cast<std::uint64_t>(height);
    const std::uint64_t values = version == 10 ? (rasterBytes + 1) / 2 : rasterBytes;
    std::uint64_t found = 0;
    for (; found < values && at < file.size; ++at) {
        if (file.at(at) == 'x') {
            ++found;
            at += 2;
        }
    }
    return found == values && accept(header, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
}

// DDS: uncompressed 16-, 24- or 32-bit rows, or DXT1, DXT3 or DXT5 blocks (of 4 x 4 pixels, to
// which FreeImage cuts the size), all of them in the file after its 128-byte header.
bool readDds(Bytes file, ofPictureHeader& header) {
    if (!file.startsWith(0, "DDS ") || !file.has(0, 128) || file.le32(4) != 124) {
        return false;
    }
    const std::uint64_t height = file.le32(12);
    const std::uint64_t width = file.le32(16);
    const std::uint32_t pixelFlags = file.le32(80);
    if (pixelFlags & 0x40) {  // uncompressed RGB
        const unsigned bitsPerPixel = file.le32(88);
        if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) {
            return false;
        }
        const std::uint64_t line = width * (bitsPerPixel == 16 ? 24 : bitsPerPixel) / 8;
        const std::uint64_t pitch = (file.le32(8) & 0x8) ? file.le32(20) : line;
        return pitch >= line && file.size >= 128 + pitch * height && accept(header, width, height);
    }
    if (pixelFlags & 0x4) {  // compressed
        std::uint64_t blockBytes = 0;
        if (file.startsWith(84, "DXT1")) {
            blockBytes = 8;
        } else if (file.startsWith(84, "DXT3") || file.startsWith(84, "DXT5")) {
            blockBytes = 16;
        }
        const std::uint64_t blocks = (width / 4) * (height / 4);
        return blockBytes != 0 && file.size >= 128 + blocks * blockBytes && accept(header, width & ~3u, height & ~3u);
    }
    return false;
}

// TIFF (and BigTIFF): the first directory's width and length, the page FreeImage decodes, its
// orientation, and whether its samples are floating point. BitsPerSample and SampleFormat hold a
// value for every sample, which for three samples and more lie outside their entries.
bool readTiff(Bytes file, ofPictureHeader& header) {
    TiffData tiff;
    std::uint64_t entries = 0;
    if (!tiff.open(file) || !tiff.entryCount(tiff.firstDirectory(), entries)) {
        return false;
    }
    std::uint64_t width = 0, height = 0, samples = 1, bits = 1;
    bool floatingPoint = false;
    // As libtiff, the first entry of a tag counts and later ones are ignored; so each tag's values
    // are read once, and the work stays within the file's length.
    static const std::uint64_t takenTags[] = {256, 257, 258, 277, 339, orientationTag};
    unsigned seen = 0;
    for (std::uint64_t index = 0; index < entries; ++index) {
        TiffData::Entry entry;
        if (!tiff.entry(tiff.firstDirectory(), index, entry)) {
            return false;
        }
        const auto taken = std::find(std::begin(takenTags), std::end(takenTags), entry.tag);
        const unsigned bit = 1u << (taken - std::begin(takenTags));
        if (taken == std::end(takenTags) || (seen & bit) != 0) {
            continue;
        }
        seen |= bit;
        // The size and depth must be readable: libtiff refuses a directory whose own are not.
        std::uint64_t first = 0;
        if (entry.tag != orientationTag && !tiff.integer(entry, 0, first)) {
            return false;
        }
        switch (entry.tag) {
        case 256: width = first; break;
        case 257: height = first; break;
        case 258:
            // The deepest sample sets the decoded size (FreeImage takes the first; they agree).
            for (std::uint64_t sample = 0, value = 0; tiff.integer(entry, sample, value); ++sample) {
                bits = std::max(bits, value);
            }
            break;
        case 277: samples = first != 0 ? first : samples; break;
        case 339:
            for (std::uint64_t sample = 0, value = 0; tiff.integer(entry, sample, value); ++sample) {
                floatingPoint = floatingPoint || value == 3;
            }
            break;
        default: header.orientation = orientationOf(tiff, entry); break;
        }
    }
    header.floatingPoint = floatingPoint;
    // Both are SHORTs in TIFF; held to that, their product cannot overflow.
    samples = std::min<std::uint64_t>(samples, 0xFFFF);
    bits = std::min<std::uint64_t>(bits, 0xFFFF);
    return accept(header, width, height, std::max<std::uint64_t>(1, samples * bits / 8));
}

// Photoshop's PSD (and PSB): the size and depth of its composite picture.
bool readPsd(Bytes file, ofPictureHeader& header) {
    if (!file.startsWith(0, "8BPS") || !file.has(0, 26)) {
        return false;
    }
    const unsigned version = file.be16(4);
    const unsigned channels = file.be16(12);
    const unsigned depth = file.be16(22);
    if ((version != 1 && version != 2) || channels == 0 || depth == 0) {
        return false;
    }
    header.floatingPoint = depth == 32;
    return accept(header, file.be32(18), file.be32(14), std::max<std::uint64_t>(1, std::uint64_t{depth} / 8));
}

// OpenEXR: the attributes of its (first part's) header, each within the file, up to the data
// window, which is the size decoded. Any picture of its is floating point (half, float or uint).
bool readExr(Bytes file, ofPictureHeader& header) {
    if (!file.startsWith(0, "\x76\x2f\x31\x01") || !file.has(0, 8)) {
        return false;
    }
    std::uint64_t at = 8;
    const auto text = [&]() -> bool {
        // A name or a type: at most 255 bytes and a terminating zero.
        for (std::uint64_t length = 0; length < 256; ++length) {
            if (!file.has(at + length, 1)) {
                return false;
            }
            if (file.at(at + length) == 0) {
                at += length + 1;
                return true;
            }
        }
        return false;
    };
    while (file.has(at, 1) && file.at(at) != 0) {
        const std::uint64_t name = at;
        if (!text()) {
            return false;
        }
        const std::uint64_t type = at;
        if (!text() || !file.has(at, 4)) {
            return false;
        }
        const std::uint64_t size = file.le32(at);
        at += 4;
        if (!file.has(at, size)) {
            return false;
        }
        if (file.startsWith(name, "dataWindow") && file.at(name + 10) == 0 && file.startsWith(type, "box2i") && size == 16) {
            const auto corner = [&](std::uint64_t offset) { return static_cast<std::int64_t>(static_cast<std::int32_t>(file.le32(at + offset))); };
            const std::int64_t width = corner(8) - corner(0) + 1;
            const std::int64_t height = corner(12) - corner(4) + 1;
            header.floatingPoint = true;
            return width > 0 && height > 0 && accept(header, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), 2);
        }
        at += size;
    }
    return false;
}

bool readKoala(Bytes, ofPictureHeader& header) { return accept(header, 320, 200); }

}  // namespace

bool ofReadPictureHeader(ofPictureFormat format, ofPictureBytes file, ofPictureHeader& header) {
    header = ofPictureHeader();
    const Bytes bytes{file.data, file.size};
    switch (format) {
    case ofPictureFormat::png:
        header.orientation = pngOrientation(bytes);
        return readPng(bytes, header);
    case ofPictureFormat::jpeg: return readJpeg(bytes, header);
    case ofPictureFormat::gif: return readGif(bytes, header);
    case ofPictureFormat::bmp: return readBmp(bytes, header);
    case ofPictureFormat::ico: return readIco(bytes, header);
    case ofPictureFormat::tga: return readTga(bytes, header);
    case ofPictureFormat::pnm: return readPnm(bytes, header);
    case ofPictureFormat::pcx: return readPcx(bytes, header);
    case ofPictureFormat::koala: return readKoala(bytes, header);
    case ofPictureFormat::sgi: return readSgi(bytes, header);
    case ofPictureFormat::jpeg2000: return readJpeg2000(bytes, header);
    case ofPictureFormat::jp2: return readJp2(bytes, header);
    case ofPictureFormat::iff: return readIff(bytes, header);
    case ofPictureFormat::mng: return readMng(bytes, header);
    case ofPictureFormat::jng: return readJng(bytes, header);
    case ofPictureFormat::wbmp: return readWbmp(bytes, header);
    case ofPictureFormat::xbm: return readXbm(bytes, header);
    case ofPictureFormat::dds: return readDds(bytes, header);
    case ofPictureFormat::tiff: return readTiff(bytes, header);
    case ofPictureFormat::psd: return readPsd(bytes, header);
    case ofPictureFormat::exr: return readExr(bytes, header);
    case ofPictureFormat::pict: return false;
    }
    return false;
}

bool ofIcoHasMask(ofPictureBytes file) {
    const Bytes bytes{file.data, file.size};
    ofPictureHeader header;
    if (!readIco(bytes, header)) {
        return false;
    }
    const std::uint64_t pictureOffset = bytes.le32(6 + 12);
    const unsigned bitsPerPixel = bytes.le16(pictureOffset + 14);
    if (bytes.startsWith(pictureOffset, "\x89PNG") || bitsPerPixel >= 32 || bitsPerPixel == 0) {
        return false;
    }
    const std::uint64_t paletteBytes = bitsPerPixel <= 8 ? (std::uint64_t{1} << bitsPerPixel) * 4 : 0;
    const std::uint64_t colourRows = (header.width * bitsPerPixel + 31) / 32 * 4 * header.height;
    const std::uint64_t maskRows = (header.width + 31) / 32 * 4 * header.height;
    return bytes.has(pictureOffset, 40 + paletteBytes + colourRows + maskRows);
}

// WebP: RIFF chunks, each padded to an even length, after the RIFF header and "WEBP".
int ofWebpOrientation(ofPictureBytes file) {
    const Bytes bytes{file.data, file.size};
    if (!bytes.startsWith(0, "RIFF") || !bytes.startsWith(8, "WEBP")) {
        return 1;
    }
    for (std::uint64_t at = 12; bytes.has(at, 8);) {
        const std::uint64_t length = bytes.le32(at + 4);
        if (!bytes.has(at + 8, length)) {
            return 1;
        }
        if (bytes.startsWith(at, "EXIF")) {
            return exifOrientation(bytes.from(at + 8, length));
        }
        at += 8 + length + (length & 1);
    }
    return 1;
}

// A WBMP has no signature: a file is taken for one when it is exactly as long as the picture its
// header declares.
bool ofLooksLikeWbmp(ofPictureBytes file) {
    ofPictureHeader header;
    return readWbmp({file.data, file.size}, header, true);
}
