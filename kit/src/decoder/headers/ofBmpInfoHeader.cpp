// The BITMAPINFOHEADER form of a BMP with a longer header (decoder process).
#include "decoder/headers/ofBmpInfoHeader.h"

#include <algorithm>

namespace {

// Only the top byte is widened first: shifted by 24 as a plain int, a value of 0x80 or more would
// reach the sign bit.
std::uint32_t le32(const unsigned char* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
}

void putLe32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes[at++] = static_cast<unsigned char>(value >> shift);
    }
}

constexpr std::size_t fileHeaderBytes = 14;
constexpr std::size_t infoHeaderBytes = 40;

// Returns 0 for a file without the BM signature or shorter than 18 bytes, the least that holds the
// size field; 0 matches no header size, so callers need no separate check.
std::uint32_t infoSizeOf(ofPictureBytes file) {
    return file.size >= fileHeaderBytes + 4 && file.data[0] == 'B' && file.data[1] == 'M' ? le32(file.data + 14) : 0;
}

}  // namespace

bool ofBmpNeedsInfoHeader(ofPictureBytes file) {
    const std::uint32_t infoSize = infoSizeOf(file);
    return infoSize == 52 || infoSize == 56 || infoSize == 64 || infoSize == 108 || infoSize == 124;
}

// Builds a new head in front of rows that stay in the file. The result is written only on success,
// so a refusal leaves it as it was.
bool ofBmpAsInfoHeader(ofPictureBytes file, ofBmpWithInfoHeader& result) {
    const std::uint32_t infoSize = infoSizeOf(file);
    // Accepted sizes start at 52, so this check also covers the reads of the three masks at info +
    // 40 to info + 51.
    if (!ofBmpNeedsInfoHeader(file) || file.size < fileHeaderBytes + infoSize) {
        return false;
    }
    const unsigned char* info = file.data + fileHeaderBytes;
    const unsigned bitsPerPixel = info[14] | (info[15] << 8);
    const std::uint32_t compression = le32(info + 16);
    // In OS/2's header compression 3 is Huffman coding, not bit fields, so it must reach the
    // refusal below.
    const bool os2 = infoSize == 64;
    const std::size_t rowsOffset = le32(file.data + 10);
    // Keeps file.size - rowsOffset, used for the file size below, from wrapping round.
    if (rowsOffset > file.size) {
        return false;
    }

    std::vector<unsigned char> head(fileHeaderBytes + infoHeaderBytes);
    std::copy(file.data, file.data + fileHeaderBytes, head.begin());
    std::copy(info, info + infoHeaderBytes, head.begin() + fileHeaderBytes);
    putLe32(head, fileHeaderBytes, infoHeaderBytes);

    bool opaque = false;
    const bool bitFields = !os2 && (compression == 3 || compression == 6);
    if (bitFields) {
        const std::uint32_t red = le32(info + 40), green = le32(info + 44), blue = le32(info + 48);
        const std::uint32_t alpha = infoSize >= 56 ? le32(info + 52) : 0;
        // FreeImage reads 32-bit rows as blue, green, red and alpha bytes whatever the masks say,
        // and 16-bit ones as 5-5-5 or 5-6-5.
        if (bitsPerPixel == 32) {
            if (red != 0x00FF0000 || green != 0x0000FF00 || blue != 0x000000FF || (alpha != 0 && alpha != 0xFF000000)) {
                return false;
            }
            // A 52-byte header has no alpha mask and counts as 0 here, so it is opaque too.
            opaque = alpha == 0;
        } else if (bitsPerPixel == 16) {
            const bool rgb555 = red == 0x7C00 && green == 0x03E0 && blue == 0x001F;
            const bool rgb565 = red == 0xF800 && green == 0x07E0 && blue == 0x001F;
            if (!rgb555 && !rgb565) {
                return false;
            }
        } else {
            return false;
        }
        // Compression 6, bit fields with alpha, becomes 3, since just three masks follow the
        // 40-byte header.
        putLe32(head, fileHeaderBytes + 16, 3);
        for (const std::uint32_t mask : {red, green, blue}) {
            head.resize(head.size() + 4);
            putLe32(head, head.size() - 4, mask);
        }
    } else if (compression > 2) {
        return false;  // OS/2's Huffman and 24-bit run-length coding, JPEG and PNG inside
    }

    if (bitsPerPixel <= 8) {
        const std::uint32_t mostColours = 1u << bitsPerPixel;
        std::uint32_t colours = le32(info + 32);
        // A count of 0 means the full table: at 4 bits per pixel, 16 colours and so 64 palette
        // bytes. Larger counts are cut to the same limit.
        if (colours == 0 || colours > mostColours) {
            colours = mostColours;
        }
        const std::size_t paletteStart = fileHeaderBytes + infoSize;
        const std::size_t paletteBytes = std::size_t{colours} * 4;
        if (paletteStart + paletteBytes > file.size) {
            return false;
        }
        head.insert(head.end(), file.data + paletteStart, file.data + paletteStart + paletteBytes);
    }
    // Written last, once masks and palette have set the final length: with 256 colours and no
    // masks the rows start at 14 + 40 + 1024 = 1078.
    putLe32(head, 10, static_cast<std::uint32_t>(head.size()));
    putLe32(head, 2, static_cast<std::uint32_t>(head.size() + (file.size - rowsOffset)));
    result.head = std::move(head);
    result.rowsOffset = rowsOffset;
    result.opaque = opaque;
    return true;
}
