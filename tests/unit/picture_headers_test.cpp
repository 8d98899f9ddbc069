// The kit's own readers of picture headers, on files made in memory: the size each declares, and
// the files refused before any decoder sees them (cut, too large, claiming more than they hold).
// Also the JPEG without its metadata, the BMP written with a BITMAPINFOHEADER, the stream of
// spliced pieces and the walks of the EXIF orientations.
#include "decoder/headers/ofBmpInfoHeader.h"
#include "decoder/headers/ofJpegSegments.h"
#include "decoder/headers/ofOrientation.h"
#include "decoder/headers/ofPictureHeaders.h"
#include "decoder/headers/ofSplicedBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Appends the low 16 bits, high byte first: 0x1234 becomes 12 34. Higher bits are dropped by the
// casts, so a caller with a larger value gets it cut without notice.
void be16(Bytes& b, std::uint32_t v) { b.insert(b.end(), {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)}); }
// The high half goes first, so 0x00010002 becomes 00 01 00 02.
void be32(Bytes& b, std::uint32_t v) { be16(b, v >> 16); be16(b, v & 0xFFFF); }
// The mirror of be16: 0x1234 becomes 34 12.
void le16(Bytes& b, std::uint32_t v) { b.insert(b.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}); }
void le32(Bytes& b, std::uint32_t v) { le16(b, v & 0xFFFF); le16(b, v >> 16); }
// A plain literal passed here becomes a std::string that stops at its first zero byte. Text with
// zeros inside, such as the EXIF header, has to be passed as a string of explicit length.
void text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
void zeros(Bytes& b, std::size_t n) { b.insert(b.end(), n, 0); }

// Signature (8 bytes), then an IHDR chunk of 25: length, name, 13 bytes of data and CRC. The data
// ends at byte 29, so a prefix of 28 cuts its last byte. The idat count matters because the reader
// weighs the declared rows against the bytes left: 16384 x 16384 passes with 1 << 20 bytes and is
// refused with 16.
Bytes png(std::uint32_t width, std::uint32_t height, unsigned depth = 8, unsigned colourType = 2, std::size_t idat = 64) {
    Bytes b;
    text(b, "\x89PNG\r\n\x1a\n");
    be32(b, 13);
    text(b, "IHDR");
    be32(b, width);
    be32(b, height);
    // Depth and colour type, then compression, filter and interlace as zero. With the two sides of
    // 4 bytes these make up the 13 bytes declared above.
    b.insert(b.end(), {static_cast<unsigned char>(depth), static_cast<unsigned char>(colourType), 0, 0, 0});
    zeros(b, 4 + idat);  // CRC and a stand-in for the compressed rows
    return b;
}

// Start marker, the caller's segments, a progressive frame header (FF C2), a scan header and 16
// bytes of scan. beforeFrame is copied as it is, markers included, so a test can put broken or
// stray bytes where a reader has to walk past them to find the size.
Bytes jpeg(std::uint32_t width, std::uint32_t height, const Bytes& beforeFrame = {}) {
    Bytes b{0xFF, 0xD8};
    b.insert(b.end(), beforeFrame.begin(), beforeFrame.end());
    b.insert(b.end(), {0xFF, 0xC2});
    // The length counts its own two bytes: 2 + 1 for the depth + 4 for the sides + 1 for the
    // component count + 3 x 3 for the components = 17.
    be16(b, 17);
    b.push_back(8);
    // JPEG stores the height before the width.
    be16(b, height);
    be16(b, width);
    b.insert(b.end(), {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    b.insert(b.end(), {0xFF, 0xDA});
    // 2 for the length itself, 1 for the count, 2 for the one component and 3 for the spectral
    // range and approximation make 8.
    be16(b, 8);
    b.insert(b.end(), {1, 1, 0, 0, 0, 0});
    zeros(b, 16);
    return b;
}

// A file header of 14 bytes, an info header of infoSize bytes, then the rows. A negative height is
// written as two's complement and means rows stored top-down. The sign is dropped for the row
// count, so such a file still holds its full pixels.
Bytes bmp(std::int32_t width, std::int32_t height, unsigned bitsPerPixel = 24, std::uint32_t infoSize = 40) {
    Bytes b;
    text(b, "BM");
    // Rows are padded to 4 bytes. For 64 pixels of 24 bits: (1536 + 31) / 32 * 4 = 192 bytes,
    // times 48 rows = 9216. The 64-bit arithmetic keeps large claims from wrapping.
    const std::uint64_t rows = (std::uint64_t(width < 0 ? -width : width) * bitsPerPixel + 31) / 32 * 4 * std::uint64_t(height < 0 ? -height : height);
    le32(b, 0);
    le32(b, 0);
    // Offset of the rows from the start of the file. It holds because no masks or palette are
    // written between the header and the rows; v5Bmp, which adds a palette, has to patch it.
    le32(b, 14 + infoSize);
    le32(b, infoSize);
    // The 12-byte OS/2 header has sides of 16 bits, where the longer headers have 32, so the two
    // need separate layouts.
    if (infoSize == 12) {
        le16(b, static_cast<std::uint32_t>(width));
        le16(b, static_cast<std::uint32_t>(height));
        le16(b, 1);
        le16(b, bitsPerPixel);
    } else {
        le32(b, static_cast<std::uint32_t>(width));
        le32(b, static_cast<std::uint32_t>(height));
        le16(b, 1);
        le16(b, bitsPerPixel);
        // 16 bytes of the info header are written by now. The zeros fill the rest, which also sets
        // the compression field to 0, uncompressed.
        zeros(b, infoSize - 16);
    }
    // Rows of 1 MiB or more are left out. So bmp(16384, 16384) declares 805306368 bytes of pixels
    // and holds none, which gives a huge claim in a tiny file without using the memory.
    zeros(b, rows < (1u << 20) ? rows : 0);
    return b;
}

// The header is filled up to 512 bytes, whatever its fields take. What follows depends on the
// storage byte: tables for run-length rows, or the plain samples at one byte each.
Bytes sgi(std::uint32_t width, std::uint32_t height, unsigned channels, bool runLength) {
    Bytes b;
    be16(b, 474);
    b.push_back(runLength ? 1 : 0);
    b.push_back(1);
    be16(b, 3);
    be16(b, width);
    be16(b, height);
    be16(b, channels);
    zeros(b, 512 - b.size());
    // Run-length files have two tables of 32-bit numbers, the start and the length of each row in
    // each channel, hence 8 bytes per row and channel: 8 * 48 * 3 = 1152. The rows themselves are
    // not written, so a file cut by one byte is cut in its tables.
    zeros(b, runLength ? 8 * height * channels : width * height * channels);
    return b;
}

// A bare codestream: start marker, then the SIZ segment. Its length of 47 is 38 fixed bytes plus 3
// for each of the three components.
Bytes j2k(std::uint32_t width, std::uint32_t height, std::uint32_t left = 0) {
    Bytes b{0xFF, 0x4F, 0xFF, 0x51};
    be16(b, 47);
    be16(b, 0);
    // The format stores the far edge of the picture and its origin, not its width. With left = 100
    // and width = 64 the edge is 164, and a reader has to subtract to get 64 back.
    be32(b, width + left);
    be32(b, height);
    be32(b, left);
    be32(b, 0);
    be32(b, width);
    be32(b, height);
    be32(b, 0);
    be32(b, 0);
    be16(b, 3);
    // The depth is stored less one, so 7 means 8 bits; the two ones mean no subsampling.
    for (int c = 0; c < 3; ++c) b.insert(b.end(), {7, 1, 1});
    zeros(b, 8);
    return b;
}

// Wraps a codestream in boxes: signature, file type and jp2c. No header box is written, so the
// size can come only from the codestream itself. Lengths include the 8 bytes of a box's own length
// and name, which gives 12 and 20 for the first two.
Bytes jp2(const Bytes& codestream) {
    Bytes b;
    be32(b, 12);
    text(b, "jP  \r\n\x87\n");
    be32(b, 20);
    text(b, "ftypjp2 ");
    be32(b, 0);
    text(b, "jp2 ");
    // Since this length is exact, taking one byte off the file makes the box reach past the end.
    be32(b, static_cast<std::uint32_t>(8 + codestream.size()));
    text(b, "jp2c");
    b.insert(b.end(), codestream.begin(), codestream.end());
    return b;
}

// The length counts the data alone. An odd chunk gets a pad byte behind it that the length leaves
// out, so a walker has to round up to find the next chunk.
Bytes iffChunk(const std::string& kind, const Bytes& data) {
    Bytes b;
    text(b, kind);
    be32(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2) b.push_back(0);
    return b;
}

// A FORM of type ILBM with a BMHD chunk of 20 bytes and a BODY. Eight planes of 64 pixels take 8
// bytes each per row, so 64 x 48 needs 8 * 8 * 48 = 3072 bytes uncompressed. With 3071 the pad
// byte brings the file to the same length, and only the chunk's length shows the shortage. A
// compressed body may be smaller.
Bytes iff(std::uint32_t width, std::uint32_t height, std::size_t bodyBytes, bool compressed = false) {
    Bytes bmhd;
    be16(bmhd, width);
    be16(bmhd, height);
    zeros(bmhd, 4);
    bmhd.insert(bmhd.end(), {8, 0, static_cast<unsigned char>(compressed ? 1 : 0), 0});
    zeros(bmhd, 8);
    Bytes form;
    text(form, "ILBM");
    const Bytes header = iffChunk("BMHD", bmhd);
    const Bytes body = iffChunk("BODY", Bytes(bodyBytes, 0));
    form.insert(form.end(), header.begin(), header.end());
    form.insert(form.end(), body.begin(), body.end());
    Bytes b;
    text(b, "FORM");
    // Counts the type name and both chunks, but not the 8 bytes of FORM and this length.
    be32(b, static_cast<std::uint32_t>(form.size()));
    b.insert(b.end(), form.begin(), form.end());
    return b;
}

// Two zero bytes, the sides as variable-length numbers, then one bit per pixel with rows padded to
// whole bytes: 300 pixels take 38 bytes, so 20 rows take 760.
Bytes wbmp(std::uint32_t width, std::uint32_t height) {
    Bytes b{0, 0};
    const auto multiByte = [&b](std::uint32_t v) {
        Bytes digits{static_cast<unsigned char>(v & 0x7F)};
        // Seven bits to a byte, most significant first, with the top bit set on all but the last.
        // 300 is 2 * 128 + 44, so 0x2C is stored first and 0x82 is put in front of it: 82 2C. Zero
        // skips the loop and gives a single 00.
        for (v >>= 7; v; v >>= 7) digits.insert(digits.begin(), static_cast<unsigned char>(0x80 | (v & 0x7F)));
        b.insert(b.end(), digits.begin(), digits.end());
    };
    multiByte(width);
    multiByte(height);
    zeros(b, (width + 7) / 8 * height);
    return b;
}

// C source text with the two sides and a list of byte values. A row of 16 pixels takes 2 values,
// so 4 rows need 8 and a list of 7 is too short. The extra line goes before the definitions: one
// of 511 characters with its newline is refused, one of 510 accepted.
Bytes xbm(int width, int height, int values, const std::string& extraLine = "") {
    Bytes b;
    text(b, extraLine + "#define p_width " + std::to_string(width) + "\n#define p_height " + std::to_string(height) +
                "\nstatic char p_bits[] = {\n");
    for (int i = 0; i < values; ++i) text(b, "0x00,");
    text(b, "};\n");
    return b;
}

// A 128-byte header, then the data. Compressed formats store blocks of 4 x 4 pixels, 8 bytes each
// for DXT1 and 16 for DXT5, so 64 x 48 is 16 * 12 blocks. A null fourCc means uncompressed at 32
// bits: 10 x 10 takes 400 bytes.
Bytes dds(std::uint32_t width, std::uint32_t height, const char* fourCc, std::size_t dataBytes) {
    Bytes b;
    text(b, "DDS ");
    le32(b, 124);
    le32(b, 0x1007);
    // Height comes before width here too.
    le32(b, height);
    le32(b, width);
    // Fills up to the pixel format's flags at byte 80. The four-character code follows at 84 and
    // the bit count at 88, which is why both branches below write the same eight bytes.
    zeros(b, 80 - b.size());
    le32(b, fourCc ? 0x4 : 0x40);
    if (fourCc) {
        text(b, fourCc);
        zeros(b, 4);
    } else {
        zeros(b, 4);
        le32(b, 32);
    }
    zeros(b, 128 - b.size());
    zeros(b, dataBytes);
    return b;
}

// A minimal TIFF in either byte order, classic or BigTIFF. The directory directly follows the file
// header, at byte 8 in the classic form and 16 in BigTIFF. The two forms store the sides in
// different types, so between them the reader meets SHORT, LONG and LONG8.
Bytes tiff(bool littleEndian, std::uint32_t width, std::uint32_t height, bool bigTiff = false) {
    Bytes b;
    const auto u16 = [&](std::uint32_t v) { littleEndian ? le16(b, v) : be16(b, v); };
    const auto u32 = [&](std::uint32_t v) { littleEndian ? le32(b, v) : be32(b, v); };
    text(b, littleEndian ? "II" : "MM");
    const auto u64 = [&](std::uint64_t v) {
        // Both halves have to swap places with the byte order, not just the bytes inside them.
        if (littleEndian) { u32(static_cast<std::uint32_t>(v)); u32(static_cast<std::uint32_t>(v >> 32)); }
        else { u32(static_cast<std::uint32_t>(v >> 32)); u32(static_cast<std::uint32_t>(v)); }
    };
    if (bigTiff) {
        u16(43); u16(8); u16(0); u64(16);
        u64(2);
        u16(256); u16(4); u64(1); u32(width); u32(0);  // LONG, in the first four bytes of its field
        u16(257); u16(16); u64(1); u64(height);        // LONG8
    } else {
        u16(42); u32(8);
        u16(3);
        // A value shorter than its field sits at the field's start in both byte orders, so the
        // zeros come after it. Writing the width as a 32-bit number would put it in the wrong half
        // of a big-endian file.
        u16(256); u16(3); u32(1); u16(width); u16(0);                // SHORT
        u16(257); u16(4); u32(1); u32(height);                       // LONG
        u16(277); u16(3); u32(1); u16(3); u16(0);
        u32(0);
    }
    return b;
}

// A TIFF of one directory of the entries given, each of SHORTs (type 3) or LONGs (4): values that
// do not fit in an entry's field (4 bytes, 8 in BigTIFF) go at an offset, after the directory or
// (valuesAt) wherever asked, as writers place them.
struct TiffEntry {
    std::uint32_t tag;
    std::uint32_t type;
    // The count written to the file is the length of this list, so it agrees with the values
    // stored.
    std::vector<std::uint32_t> values;
};

// The size of the directory is worked out before anything is written, because entries must name
// offsets that lie behind it. The values that do not fit are gathered apart and appended once the
// directory is complete.
Bytes tiffOf(bool littleEndian, bool bigTiff, const std::vector<TiffEntry>& entries, std::size_t valuesAt = 0) {
    Bytes b;
    const auto put = [&](Bytes& to, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            // Little-endian takes the lowest byte first, big-endian the highest: 42 in two bytes
            // is 2A 00 or 00 2A.
            const int shift = 8 * (littleEndian ? i : bytes - 1 - i);
            to.push_back(static_cast<unsigned char>(v >> shift));
        }
    };
    const std::size_t fieldBytes = bigTiff ? 8 : 4;
    const std::size_t directory = bigTiff ? 16 : 8;
    // Count, entries and the offset of the next directory: 8 + 20n + 8 bytes in BigTIFF, 2 + 12n +
    // 4 in the classic form. Five classic entries take 66 bytes, so with the directory at 8 the
    // first free byte is 74.
    const std::size_t directoryBytes = (bigTiff ? 8 + 20 * entries.size() + 8 : 2 + 12 * entries.size() + 4);
    text(b, littleEndian ? "II" : "MM");
    if (bigTiff) { put(b, 43, 2); put(b, 8, 2); put(b, 0, 2); put(b, directory, 8); put(b, entries.size(), 8); }
    else { put(b, 42, 2); put(b, directory, 4); put(b, entries.size(), 2); }
    Bytes outOfLine;
    // A valuesAt inside the header or directory, the default 0 included, is raised to the first
    // free byte, so values cannot overlap the entries.
    const std::size_t outOfLineAt = std::max(valuesAt, directory + directoryBytes);
    for (const TiffEntry& e : entries) {
        const int size = e.type == 3 ? 2 : 4;
        Bytes values;
        for (const std::uint32_t v : e.values) put(values, v, size);
        put(b, e.tag, 2); put(b, e.type, 2); put(b, e.values.size(), bigTiff ? 8 : 4);
        // Two SHORTs (4 bytes) stay in a classic entry and three (6 bytes) go to an offset;
        // BigTIFF keeps four. Short values are padded behind, which leaves them at the start of
        // the field in both byte orders.
        if (values.size() <= fieldBytes) {
            values.resize(fieldBytes, 0);
            b.insert(b.end(), values.begin(), values.end());
        } else {
            // The offset is taken before the values are appended, so it points at the first of
            // them. With nothing gathered yet and valuesAt 40000 it is 40000; after three SHORTs
            // the next would be 40006.
            put(b, outOfLineAt + outOfLine.size(), static_cast<int>(fieldBytes));
            outOfLine.insert(outOfLine.end(), values.begin(), values.end());
        }
    }
    put(b, 0, static_cast<int>(fieldBytes));  // no next directory
    // b now ends where the directory does, and outOfLineAt is at least that, so the unsigned
    // difference cannot wrap.
    zeros(b, outOfLineAt - b.size());
    b.insert(b.end(), outOfLine.begin(), outOfLine.end());
    zeros(b, 16);
    return b;
}

// An RGB(A) TIFF of that size and depths; values placed as tiffOf does.
Bytes rgbTiff(bool littleEndian, bool bigTiff, std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> depths,
              std::size_t valuesAt = 0) {
    // The sample count (277) comes from the list of depths (258), so the two agree. Together they
    // decide how large the decoded picture is: at 16384 x 16384, two samples of 16 bits (4 bytes a
    // pixel) are accepted and four (8 bytes) refused.
    return tiffOf(littleEndian, bigTiff,
                  {{256, 4, {width}}, {257, 4, {height}}, {258, 3, depths}, {262, 3, {2}},
                   {277, 3, {static_cast<std::uint32_t>(depths.size())}}},
                  valuesAt);
}

// The fixed header of 26 bytes, height before width, so a prefix of 25 lacks its last byte.
// Version 1 is PSD and 2 is PSB, the large-document form; the tests expect 3 to be refused.
Bytes psd(std::uint32_t width, std::uint32_t height, unsigned version = 1) {
    Bytes b;
    text(b, "8BPS");
    be16(b, version);
    zeros(b, 6);
    be16(b, 3);
    be32(b, height);
    be32(b, width);
    be16(b, 8);
    be16(b, 3);
    zeros(b, 16);
    return b;
}

// Name and type each end in a zero byte; the value has its length in front. A reader can therefore
// step over an attribute it does not know.
Bytes exrAttribute(const std::string& name, const std::string& type, const Bytes& value) {
    Bytes b;
    text(b, name);
    b.push_back(0);
    text(b, type);
    b.push_back(0);
    le32(b, static_cast<std::uint32_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

// Magic number and version, then attributes. The size is in dataWindow, whose corners both belong
// to the picture: from -10 to 53 is 53 + 10 + 1 = 64 pixels, and from 10 to 9 is none. The
// compression attribute comes first, so a reader has to step over it.
Bytes exr(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, bool withWindow = true) {
    Bytes b{0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};
    const Bytes compression = exrAttribute("compression", "compression", {0});
    b.insert(b.end(), compression.begin(), compression.end());
    if (withWindow) {
        Bytes box;
        for (const std::int32_t v : {left, top, right, bottom}) le32(box, static_cast<std::uint32_t>(v));
        const Bytes window = exrAttribute("dataWindow", "box2i", box);
        b.insert(b.end(), window.begin(), window.end());
    }
    // An empty name ends the list of attributes. Without a window, a reader arrives here having
    // found no size.
    b.push_back(0);
    zeros(b, 64);
    return b;
}

// Takes bytes off the end of its own copy. Count must not exceed the size, since the unsigned
// subtraction would wrap to an enormous length.
Bytes cut(Bytes b, std::size_t count = 1) {
    b.resize(b.size() - count);
    return b;
}
// Count should stay within the size: resize would otherwise lengthen the file with zeros instead
// of cutting it.
Bytes prefix(Bytes b, std::size_t count) {
    b.resize(count);
    return b;
}
// Trailing bytes behind a complete picture, which must not make a reader refuse it.
Bytes longer(Bytes b) {
    zeros(b, 100);
    return b;
}

// One row of the table below. The file is a function, not its bytes, so each picture is built when
// its own test runs and the table does not hold them all at once.
struct HeaderCase {
    const char* name;
    ofPictureFormat format;
    std::function<Bytes()> file;
    std::uint64_t width, height;  // 0 x 0: refused
};

class PictureHeaderTest : public testing::TestWithParam<HeaderCase> {};

// Runs once for each row. The sizes are compared only after acceptance, so the tests say nothing
// about what a refused file leaves in header.
TEST_P(PictureHeaderTest, DeclaresTheSizeOrRefuses) {
    const HeaderCase& c = GetParam();
    const Bytes file = c.file();
    ofPictureHeader header;
    const bool accepted = ofReadPictureHeader(c.format, {file.data(), file.size()}, header);
    // A width of 0 marks a row as refused, so an accepted picture cannot be listed with that
    // width.
    EXPECT_EQ(accepted, c.width != 0);
    if (accepted) {
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
    }
}

// Taken from the kit's own limit, so the rows on either side of it (side accepted, side + 1
// refused) move along if the limit changes.
const std::uint32_t side = ofMaxPictureSide;

// Most formats come in pairs around a boundary: the exact file, and one a byte short. Names become
// test names, so they must be unique and made of letters, digits or underscores. The pixel counts
// follow from the headers: 4 x 3 at 24 bits is 36 bytes for TGA and PNM, and the PCX has 3 rows of
// 4 bytes behind its 128-byte header. The pixel limit is tested just as closely: 16384 x 16384
// passes, one column more does not.
INSTANTIATE_TEST_SUITE_P(
    Formats, PictureHeaderTest,
    testing::ValuesIn(std::vector<HeaderCase>{
        {"PngExact", ofPictureFormat::png, [] { return png(64, 48); }, 64, 48},
        {"PngOverLong", ofPictureFormat::png, [] { return longer(png(64, 48)); }, 64, 48},
        {"PngCutInIhdr", ofPictureFormat::png, [] { return prefix(png(64, 48), 28); }, 0, 0},
        {"PngZeroWidth", ofPictureFormat::png, [] { return png(0, 48); }, 0, 0},
        {"PngWidestSide", ofPictureFormat::png, [] { return png(side, 1, 8, 2, 4096); }, side, 1},
        {"PngBeyondTheSideLimit", ofPictureFormat::png, [] { return png(side + 1, 1); }, 0, 0},
        {"PngAtThePixelLimit", ofPictureFormat::png, [] { return png(16384, 16384, 8, 2, 1 << 20); }, 16384, 16384},
        {"PngBeyondThePixelLimit", ofPictureFormat::png, [] { return png(16385, 16384, 8, 2, 1 << 20); }, 0, 0},
        {"PngDeepBeyondTheDecodedLimit", ofPictureFormat::png, [] { return png(16384, 16384, 16, 6, 1 << 20); }, 0, 0},
        {"PngMoreRowsThanItsBytesInflateTo", ofPictureFormat::png, [] { return png(16384, 16384, 8, 2, 16); }, 0, 0},
        {"PngBadColourType", ofPictureFormat::png, [] { return png(64, 48, 8, 5); }, 0, 0},
        {"JpegExact", ofPictureFormat::jpeg, [] { return jpeg(6000, 4000); }, 6000, 4000},
        {"JpegWithMetadataFirst", ofPictureFormat::jpeg, [] { Bytes app{0xFF, 0xE1, 0, 6, 'a', 'b', 0xFF, 0xFE, 0, 3, 'c'}; return jpeg(640, 480, app); }, 640, 480},
        {"JpegCutInFrame", ofPictureFormat::jpeg, [] { Bytes b = jpeg(64, 48); b.resize(12); return b; }, 0, 0},
        {"JpegHeightLater", ofPictureFormat::jpeg, [] { return jpeg(64, 0); }, 0, 0},
        {"JpegSegmentPastTheEnd", ofPictureFormat::jpeg, [] { Bytes app{0xFF, 0xE1, 0xFF, 0xF0}; return jpeg(64, 48, app); }, 0, 0},
        // A segment whose length falls short of its data leaves bytes behind it, FF 00 among them,
        // which libjpeg skips as it looks for the next marker.
        {"JpegStrayBytesWithFfZeroBetweenSegments", ofPictureFormat::jpeg, [] { Bytes app{0xFF, 0xE1, 0, 4, 'M', 'M', 0, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0x2A}; return jpeg(300, 225, app); }, 300, 225},
        {"JpegEndOfImageBeforeTheFrame", ofPictureFormat::jpeg, [] { Bytes app{0xFF, 0x00, 0xFF, 0xD9}; return jpeg(300, 225, app); }, 0, 0},
        {"GifExact", ofPictureFormat::gif, [] { Bytes b; text(b, "GIF89a"); le16(b, 64); le16(b, 48); b.insert(b.end(), {0, 0, 0, 0x2C, 0, 0, 0, 0}); le16(b, 64); le16(b, 48); b.push_back(0); zeros(b, 8); return b; }, 64, 48},
        {"GifCutBeforeItsImage", ofPictureFormat::gif, [] { Bytes b; text(b, "GIF89a"); le16(b, 64); le16(b, 48); b.insert(b.end(), {0, 0, 0}); return b; }, 0, 0},
        {"BmpExact", ofPictureFormat::bmp, [] { return bmp(64, 48); }, 64, 48},
        {"BmpTopDown", ofPictureFormat::bmp, [] { return bmp(64, -48); }, 64, 48},
        {"BmpRowsCutByOne", ofPictureFormat::bmp, [] { return cut(bmp(64, 48)); }, 0, 0},
        {"BmpNegativeWidth", ofPictureFormat::bmp, [] { return bmp(-64, 48); }, 0, 0},
        {"BmpOs2Exact", ofPictureFormat::bmp, [] { return bmp(64, 48, 24, 12); }, 64, 48},
        {"BmpOs2RowsCutByOne", ofPictureFormat::bmp, [] { return cut(bmp(64, 48, 24, 12)); }, 0, 0},
        {"BmpV5Exact", ofPictureFormat::bmp, [] { return bmp(16, 16, 32, 124); }, 16, 16},
        {"BmpCutInHeader", ofPictureFormat::bmp, [] { Bytes b = bmp(64, 48); b.resize(30); return b; }, 0, 0},
        {"BmpHugeClaim", ofPictureFormat::bmp, [] { return bmp(16384, 16384); }, 0, 0},
        {"SgiRunLengthExact", ofPictureFormat::sgi, [] { return sgi(64, 48, 3, true); }, 64, 48},
        {"SgiRunLengthTablesCut", ofPictureFormat::sgi, [] { return cut(sgi(64, 48, 3, true)); }, 0, 0},
        {"SgiUncompressedExact", ofPictureFormat::sgi, [] { return sgi(64, 48, 4, false); }, 64, 48},
        {"SgiUncompressedCut", ofPictureFormat::sgi, [] { return cut(sgi(64, 48, 4, false)); }, 0, 0},
        {"SgiFiveChannels", ofPictureFormat::sgi, [] { return sgi(64, 48, 5, false); }, 0, 0},
        {"Jpeg2000Exact", ofPictureFormat::jpeg2000, [] { return j2k(64, 48); }, 64, 48},
        {"Jpeg2000WithOrigin", ofPictureFormat::jpeg2000, [] { return j2k(64, 48, 100); }, 64, 48},
        {"Jpeg2000CutInSiz", ofPictureFormat::jpeg2000, [] { Bytes b = j2k(64, 48); b.resize(44); return b; }, 0, 0},
        {"Jpeg2000ZeroHeight", ofPictureFormat::jpeg2000, [] { return j2k(64, 0); }, 0, 0},
        {"Jp2Exact", ofPictureFormat::jp2, [] { return jp2(j2k(640, 480)); }, 640, 480},
        {"Jp2BoxPastTheEnd", ofPictureFormat::jp2, [] { return cut(jp2(j2k(640, 480))); }, 0, 0},
        {"IffExact", ofPictureFormat::iff, [] { return iff(64, 48, 8 * 8 * 48); }, 64, 48},
        {"IffBodyShort", ofPictureFormat::iff, [] { return iff(64, 48, 8 * 8 * 48 - 1); }, 0, 0},
        {"IffCompressedBody", ofPictureFormat::iff, [] { return iff(64, 48, 8 * 8 * 48 / 64, true); }, 64, 48},
        {"IffCut", ofPictureFormat::iff, [] { return cut(iff(64, 48, 8 * 8 * 48)); }, 0, 0},
        {"IffFormAlone", ofPictureFormat::iff, [] { Bytes b; text(b, "FORM"); be32(b, 192); text(b, "ILBM"); return b; }, 0, 0},
        {"WbmpExact", ofPictureFormat::wbmp, [] { return wbmp(300, 20); }, 300, 20},
        {"WbmpCut", ofPictureFormat::wbmp, [] { return cut(wbmp(300, 20)); }, 0, 0},
        {"WbmpZeroWidth", ofPictureFormat::wbmp, [] { return wbmp(0, 20); }, 0, 0},
        {"XbmExact", ofPictureFormat::xbm, [] { return xbm(16, 4, 8); }, 16, 4},
        {"XbmOneValueShort", ofPictureFormat::xbm, [] { return xbm(16, 4, 7); }, 0, 0},
        {"XbmLineAsLongAsItsReadersBuffer", ofPictureFormat::xbm, [] { return xbm(16, 4, 8, "/*" + std::string(508, '*') + "\n"); }, 0, 0},
        {"XbmLongLineWithinItsReadersBuffer", ofPictureFormat::xbm, [] { return xbm(16, 4, 8, "/*" + std::string(507, '*') + "\n"); }, 16, 4},
        {"XbmNoDeclaration", ofPictureFormat::xbm, [] { Bytes b; text(b, "#define p_width 16\n#define p_height 4\n"); return b; }, 0, 0},
        {"XbmHugeNumber", ofPictureFormat::xbm, [] { Bytes b; text(b, "#define p_width 99999999999\n#define p_height 4\nstatic char p[] = {\n"); return b; }, 0, 0},
        {"DdsDxt1Exact", ofPictureFormat::dds, [] { return dds(64, 48, "DXT1", 16 * 12 * 8); }, 64, 48},
        {"DdsDxt5Cut", ofPictureFormat::dds, [] { return dds(64, 48, "DXT5", 16 * 12 * 16 - 1); }, 0, 0},
        {"DdsUncompressedExact", ofPictureFormat::dds, [] { return dds(10, 10, nullptr, 400); }, 10, 10},
        {"DdsUncompressedCut", ofPictureFormat::dds, [] { return dds(10, 10, nullptr, 399); }, 0, 0},
        {"DdsHeaderCut", ofPictureFormat::dds, [] { return prefix(dds(64, 48, "DXT1", 0), 88); }, 0, 0},
        {"TgaExact", ofPictureFormat::tga, [] { Bytes b{0, 0, 2}; zeros(b, 9); le16(b, 4); le16(b, 3); b.insert(b.end(), {24, 0}); zeros(b, 36); return b; }, 4, 3},
        {"TgaCut", ofPictureFormat::tga, [] { Bytes b{0, 0, 2}; zeros(b, 9); le16(b, 4); le16(b, 3); b.insert(b.end(), {24, 0}); zeros(b, 35); return b; }, 0, 0},
        {"PnmExact", ofPictureFormat::pnm, [] { Bytes b; text(b, "P6\n# made by hand\n4 3\n255\n"); zeros(b, 36); return b; }, 4, 3},
        {"PnmCut", ofPictureFormat::pnm, [] { Bytes b; text(b, "P6\n4 3\n255\n"); zeros(b, 24); return b; }, 0, 0},
        {"PnmOverflowingWidth", ofPictureFormat::pnm, [] { Bytes b; text(b, "P4\n" + std::string(102, '9') + " 9\n"); zeros(b, 16); return b; }, 0, 0},
        {"PcxExact", ofPictureFormat::pcx, [] { Bytes b{10, 5, 0, 8}; le16(b, 0); le16(b, 0); le16(b, 3); le16(b, 2); zeros(b, 65 - b.size()); b.push_back(1); le16(b, 4); zeros(b, 128 - b.size()); zeros(b, 12); return b; }, 4, 3},
        {"PcxCut", ofPictureFormat::pcx, [] { Bytes b{10, 5, 0, 8}; le16(b, 0); le16(b, 0); le16(b, 3); le16(b, 2); zeros(b, 65 - b.size()); b.push_back(1); le16(b, 4); zeros(b, 128 - b.size()); zeros(b, 11); return b; }, 0, 0},
        {"TiffLittleEndian", ofPictureFormat::tiff, [] { return tiff(true, 640, 480); }, 640, 480},
        {"TiffBigEndian", ofPictureFormat::tiff, [] { return tiff(false, 640, 480); }, 640, 480},
        {"BigTiff", ofPictureFormat::tiff, [] { return tiff(true, 640, 480, true); }, 640, 480},
        {"BigTiffBigEndian", ofPictureFormat::tiff, [] { return tiff(false, 640, 480, true); }, 640, 480},
        {"TiffDirectoryCut", ofPictureFormat::tiff, [] { return prefix(tiff(true, 640, 480), 30); }, 0, 0},
        {"TiffDirectoryPastTheEnd", ofPictureFormat::tiff, [] { Bytes b = tiff(true, 640, 480); b[4] = 0xF0; return b; }, 0, 0},
        {"TiffZeroLength", ofPictureFormat::tiff, [] { return tiff(true, 640, 0); }, 0, 0},
        // An 8-byte value in a classic entry, whose field holds 4, in the file's last bytes (found by fuzzing).
        {"TiffLong8InAClassicEntry", ofPictureFormat::tiff, [] { Bytes b = prefix(tiff(true, 640, 480), 8 + 2 + 2 * 12); b[8 + 2 + 12 + 2] = 16; return b; }, 0, 0},
        // BitsPerSample holds a value for each sample; three or more SHORTs lie at an offset, whose
        // low bits were once read as the depth (here 40000 bits a sample: far beyond the limit).
        {"TiffRgbDepthsAtAnOffset", ofPictureFormat::tiff, [] { return rgbTiff(true, false, 16384, 16384, {8, 8, 8}, 40000); }, 16384, 16384},
        {"TiffRgbDepthsAtAnOffsetBigEndian", ofPictureFormat::tiff, [] { return rgbTiff(false, false, 16384, 16384, {8, 8, 8}, 40000); }, 16384, 16384},
        {"TiffRgbaDepthsAtAnOffset", ofPictureFormat::tiff, [] { return rgbTiff(true, false, 16384, 16000, {8, 8, 8, 8}, 40000); }, 16384, 16000},
        {"TiffRgbaDepthsAtAnOffsetBeyondTheDecodedLimit", ofPictureFormat::tiff, [] { return rgbTiff(true, false, 16384, 16384, {16, 16, 16, 16}); }, 0, 0},
        {"TiffGreyAlphaDepthsInTheEntry", ofPictureFormat::tiff, [] { return rgbTiff(true, false, 16384, 16384, {16, 16}, 40000); }, 16384, 16384},
        {"TiffGreyAlphaDepthsInTheEntryBeyondTheDecodedLimit", ofPictureFormat::tiff, [] { return rgbTiff(true, false, 16384, 16384, {16, 32}); }, 0, 0},
        {"TiffDepthsPastTheEnd", ofPictureFormat::tiff, [] { return prefix(rgbTiff(true, false, 640, 480, {8, 8, 8}), 8 + 2 + 5 * 12 + 4 + 4); }, 0, 0},
        // BigTIFF's fields hold 8 bytes: four SHORTs in the entry, five at an offset.
        {"BigTiffRgbaDepthsInTheEntry", ofPictureFormat::tiff, [] { return rgbTiff(true, true, 16384, 16000, {8, 8, 8, 8}, 40000); }, 16384, 16000},
        {"BigTiffFiveDepthsAtAnOffset", ofPictureFormat::tiff, [] { return rgbTiff(false, true, 16384, 8192, {8, 8, 8, 8, 8}, 40000); }, 16384, 8192},
        // Samples and depths as LONGs, whose product with the size, unbounded, wraps to nothing.
        {"BigTiffDepthAndSamplesBeyondShorts", ofPictureFormat::tiff, [] { return tiffOf(true, true, {{256, 4, {16384}}, {257, 4, {16384}}, {258, 4, {1u << 31}}, {277, 4, {1u << 31}}}); }, 0, 0},
        {"BigTiffFiveDeepDepthsAtAnOffset", ofPictureFormat::tiff, [] { return rgbTiff(false, true, 16384, 16384, {8, 8, 8, 8, 16}, 40000); }, 0, 0},
        // A width of LONGs at an offset: libtiff takes the first.
        {"TiffWidthOfTwoLongs", ofPictureFormat::tiff, [] { return tiffOf(true, false, {{256, 4, {640, 1}}, {257, 3, {480}}}); }, 640, 480},
        {"TiffWidthAtAnOffsetPastTheEnd", ofPictureFormat::tiff, [] { return prefix(tiffOf(true, false, {{256, 4, {640, 1}}, {257, 3, {480}}}), 8 + 2 + 2 * 12 + 4); }, 0, 0},
        {"TiffUnknownTypeIgnored", ofPictureFormat::tiff, [] { Bytes b = tiffOf(true, false, {{256, 3, {640}}, {257, 3, {480}}, {700, 4, {1, 2}}}); b[8 + 2 + 2 * 12 + 2] = 99; return b; }, 640, 480},
        {"TiffLaterDuplicateIgnored", ofPictureFormat::tiff, [] { return tiffOf(true, false, {{256, 3, {640}}, {257, 3, {480}}, {256, 3, {0}}}); }, 640, 480},
        {"PsdExact", ofPictureFormat::psd, [] { return psd(640, 480); }, 640, 480},
        {"PsbExact", ofPictureFormat::psd, [] { return psd(640, 480, 2); }, 640, 480},
        {"PsdCutInHeader", ofPictureFormat::psd, [] { return prefix(psd(640, 480), 25); }, 0, 0},
        {"PsdUnknownVersion", ofPictureFormat::psd, [] { return psd(640, 480, 3); }, 0, 0},
        {"ExrExact", ofPictureFormat::exr, [] { return exr(0, 0, 63, 47); }, 64, 48},
        {"ExrWindowAwayFromTheOrigin", ofPictureFormat::exr, [] { return exr(-10, 5, 53, 52); }, 64, 48},
        {"ExrEmptyWindow", ofPictureFormat::exr, [] { return exr(10, 0, 9, 47); }, 0, 0},
        {"ExrWithoutWindow", ofPictureFormat::exr, [] { return exr(0, 0, 63, 47, false); }, 0, 0},
        {"ExrCutInWindow", ofPictureFormat::exr, [] { Bytes b = exr(0, 0, 63, 47); b.resize(b.size() - 64 - 1 - 4); return b; }, 0, 0},
        {"ExrMagicAndVersionAlone", ofPictureFormat::exr, [] { return prefix(exr(0, 0, 63, 47), 8); }, 0, 0},
    }),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// TIFF-shaped EXIF data: a directory with Make (unused) and Orientation entries. An orientation of
// more than one value lies at an offset.
Bytes exifTiff(bool littleEndian, std::vector<std::uint32_t> orientation, std::uint32_t entries = 2) {
    Bytes tiff;
    const auto u16 = [&](std::uint32_t v) { littleEndian ? le16(tiff, v) : be16(tiff, v); };
    const auto u32 = [&](std::uint32_t v) { littleEndian ? le32(tiff, v) : be32(tiff, v); };
    text(tiff, littleEndian ? "II" : "MM");
    u16(42);
    u32(8);
    // The count is what the caller claims, while two entries are written whatever it says. With
    // 40, a reader has to find the orientation in the entries that are there and stop at the end
    // of the block.
    u16(entries);
    u16(0x010F); u16(2); u32(4); u32(0);           // make, unused
    const bool inTheEntry = orientation.size() == 1;
    u16(0x0112); u16(3); u32(static_cast<std::uint32_t>(orientation.size()));
    if (inTheEntry) { u16(orientation[0]); u16(0); }
    else { u32(8 + 2 + 2 * 12 + 4); }
    u32(0);  // no next directory
    for (const std::uint32_t v : orientation) if (!inTheEntry) u16(v);
    return tiff;
}

// With one orientation the TIFF data is 38 bytes, so the length is 2 + 6 + 38 = 46 and fits in its
// low byte. The test that shortens a segment by 12 relies on that when it lowers b[3] alone. Its
// cut takes the next directory's offset and the count and value of the Orientation entry.
Bytes exifSegment(bool littleEndian, std::uint32_t orientation, std::uint32_t entries = 2) {
    const Bytes tiff = exifTiff(littleEndian, {orientation}, entries);
    Bytes segment{0xFF, 0xE1};
    be16(segment, static_cast<std::uint32_t>(2 + 6 + tiff.size()));
    // The explicit length keeps the two zeros; a plain literal would end after "Exif".
    text(segment, std::string("Exif\0\0", 6));
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    return segment;
}

// The length counts the data alone, without name or CRC, so the whole chunk is 12 bytes longer
// than its data.
Bytes pngChunk(const std::string& kind, const Bytes& data) {
    Bytes b;
    be32(b, static_cast<std::uint32_t>(data.size()));
    text(b, kind);
    b.insert(b.end(), data.begin(), data.end());
    zeros(b, 4);  // CRC, which the kit does not check
    return b;
}

// A 64 x 48 PNG with an eXIf chunk before or after its pixels.
Bytes pngWithExif(const Bytes& exif, bool afterPixels) {
    // Signature and the whole IHDR chunk, 33 bytes, leaving off the zeros png() puts behind them
    // so that real chunks can follow. An exif chunk placed next has its data from byte 41 to 79,
    // so a prefix of 60 ends inside it.
    Bytes b = prefix(png(64, 48), 8 + 25);
    const Bytes exifChunk = pngChunk("eXIf", exif);
    const Bytes pixels = pngChunk("IDAT", Bytes(64, 0));
    // Pointers set the order of the two chunks without copying their bytes. With the exif chunk
    // last, a reader that stops at the pixels would miss it.
    for (const Bytes* part : afterPixels ? std::vector<const Bytes*>{&pixels, &exifChunk} : std::vector<const Bytes*>{&exifChunk, &pixels}) {
        b.insert(b.end(), part->begin(), part->end());
    }
    const Bytes end = pngChunk("IEND", {});
    b.insert(b.end(), end.begin(), end.end());
    return b;
}

// A WebP of one (stand-in) lossless picture chunk and an EXIF chunk, each padded to an even length.
Bytes webpWithExif(const Bytes& exif) {
    // Unlike PNG, the lengths here are little-endian and there is no CRC. Empty exif still writes
    // an EXIF chunk, of length 0, which has to count as no orientation.
    Bytes chunks;
    text(chunks, "WEBP");
    text(chunks, "VP8L");
    // The length says 5 and 6 bytes follow: the sixth is padding. A reader that steps by the
    // length alone would look for the EXIF chunk one byte too early.
    le32(chunks, 5);
    zeros(chunks, 6);
    text(chunks, "EXIF");
    le32(chunks, static_cast<std::uint32_t>(exif.size()));
    chunks.insert(chunks.end(), exif.begin(), exif.end());
    if (exif.size() % 2) chunks.push_back(0);
    Bytes b;
    text(b, "RIFF");
    // Counts all that follows it, from the WEBP name on, so cutting the file leaves this number
    // too large.
    le32(b, static_cast<std::uint32_t>(chunks.size()));
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

// Puts the six bytes that JPEG uses in front of the TIFF data. Offsets in that data still count
// from its II or MM, so a reader has to drop these bytes before following them.
Bytes withExifHeader(Bytes tiff) {
    Bytes b;
    text(b, std::string("Exif\0\0", 6));
    b.insert(b.end(), tiff.begin(), tiff.end());
    return b;
}

// Viewers turn a picture by the orientation of a JPEG's first EXIF block, a PNG's eXIf chunk, a
// TIFF's own Orientation tag and a WebP's EXIF chunk. Orientation is one SHORT of 1 to 8; any
// other is no orientation, as it is to viewers.
TEST(Orientation, IsReadWhereverTheFileCarriesOne) {
    struct Case {
        const char* name;
        ofPictureFormat format;  // pict: a WebP, whose size FreeImage reads
        Bytes file;
        int orientation;
    };
    const auto jpegWith = [](Bytes beforeFrame) { return jpeg(64, 48, beforeFrame); };
    const Bytes little6 = exifTiff(true, {6});
    // Files with a damaged, missing or odd orientation expect 1, the picture as stored. They cover
    // a value outside 1 to 8, a type other than SHORT, more than one value and a chunk cut short.
    const std::vector<Case> cases = {
        {"JPEG without EXIF", ofPictureFormat::jpeg, jpegWith({}), 1},
        {"JPEG little-endian 6", ofPictureFormat::jpeg, jpegWith(exifSegment(true, 6)), 6},
        {"JPEG big-endian 8", ofPictureFormat::jpeg, jpegWith(exifSegment(false, 8)), 8},
        {"JPEG out of range", ofPictureFormat::jpeg, jpegWith(exifSegment(true, 9)), 1},
        {"JPEG directory claiming more entries than the block holds", ofPictureFormat::jpeg, jpegWith(exifSegment(true, 3, 40)), 3},
        {"JPEG directory cut before the tag", ofPictureFormat::jpeg, jpegWith([] { Bytes b = exifSegment(true, 5); b.resize(b.size() - 12); b[3] -= 12; return b; }()), 1},
        {"JPEG only the first block counts", ofPictureFormat::jpeg, jpegWith([] { Bytes b = exifSegment(true, 2); Bytes c = exifSegment(true, 7); b.insert(b.end(), c.begin(), c.end()); return b; }()), 2},
        {"PNG eXIf before the pixels", ofPictureFormat::png, pngWithExif(little6, false), 6},
        {"PNG eXIf after the pixels, big-endian", ofPictureFormat::png, pngWithExif(exifTiff(false, {3}), true), 3},
        {"PNG eXIf with an EXIF header", ofPictureFormat::png, pngWithExif(withExifHeader(exifTiff(true, {5})), false), 5},
        {"PNG eXIf cut", ofPictureFormat::png, prefix(pngWithExif(little6, false), 60), 1},
        {"PNG without eXIf", ofPictureFormat::png, png(64, 48), 1},
        {"TIFF Orientation", ofPictureFormat::tiff, tiffOf(true, false, {{256, 3, {64}}, {257, 3, {48}}, {274, 3, {8}}}), 8},
        {"TIFF Orientation big-endian", ofPictureFormat::tiff, tiffOf(false, false, {{256, 3, {64}}, {257, 3, {48}}, {274, 3, {2}}}), 2},
        {"BigTIFF Orientation", ofPictureFormat::tiff, tiffOf(true, true, {{256, 3, {64}}, {257, 3, {48}}, {274, 3, {7}}}), 7},
        {"TIFF Orientation as a LONG", ofPictureFormat::tiff, tiffOf(true, false, {{256, 3, {64}}, {257, 3, {48}}, {274, 4, {6}}}), 1},
        {"TIFF Orientation of three values at an offset", ofPictureFormat::tiff, tiffOf(true, false, {{256, 3, {64}}, {257, 3, {48}}, {274, 3, {6, 6, 6}}}), 1},
        {"EXIF Orientation of two values at an offset", ofPictureFormat::png, pngWithExif(exifTiff(true, {6, 6}), false), 1},
        {"WebP EXIF chunk", ofPictureFormat::pict, webpWithExif(little6), 6},
        {"WebP EXIF chunk with an EXIF header, big-endian", ofPictureFormat::pict, webpWithExif(withExifHeader(exifTiff(false, {4}))), 4},
        {"WebP EXIF chunk cut", ofPictureFormat::pict, cut(webpWithExif(little6), 10), 1},
        {"WebP without EXIF", ofPictureFormat::pict, webpWithExif({}), 1},
    };
    for (const Case& c : cases) {
        const ofPictureBytes file{c.file.data(), c.file.size()};
        // WebP has its own function that returns the orientation directly, so there is no header
        // to fill or size to compare.
        if (c.format == ofPictureFormat::pict) {
            EXPECT_EQ(ofWebpOrientation(file), c.orientation) << c.name;
            continue;
        }
        ofPictureHeader header;
        // Must hold before the header is looked at. It also demands that a bad or cut orientation
        // does not get the picture itself refused.
        ASSERT_TRUE(ofReadPictureHeader(c.format, file, header)) << c.name;
        EXPECT_EQ(header.orientation, c.orientation) << c.name;
        // The width stays the stored one even for orientations 5 to 8, which show the picture on
        // its side. Swapping is left to whoever uses the header.
        EXPECT_EQ(header.width, 64u) << c.name;
    }
}

// The decoder gets the segments that make the pixels, in order, and the scan as it is.
TEST(JpegPixelRanges, LeaveOutCommentsAndApplicationSegmentsButJfifAndAdobe) {
    // Segments to keep and to leave out alternate, so the result must be several ranges joined in
    // order. The lengths count their own two bytes: 0, 4 stands for two bytes of data.
    Bytes metadata{0xFF, 0xE0, 0, 4, 'J', 'F'};                  // APP0, kept
    const Bytes exif = exifSegment(true, 6);                      // APP1, left out
    metadata.insert(metadata.end(), exif.begin(), exif.end());
    metadata.insert(metadata.end(), {0xFF, 0xFE, 0, 3, 'c'});     // comment, left out
    metadata.insert(metadata.end(), {0xFF, 0xEE, 0, 4, 'A', 'd'}); // APP14 Adobe, kept
    metadata.insert(metadata.end(), {0xFF, 0xED, 0, 2});          // APP13, left out
    metadata.insert(metadata.end(), {0xFF, 0xDB, 0, 3, 9});        // a table, kept
    // FF 00 is not a marker, so the search for the next one has to go on past it to the frame's FF
    // C2.
    metadata.insert(metadata.end(), {0x00, 0xFF, 0x00, 0x7F});      // stray bytes, left out
    const Bytes file = jpeg(64, 48, metadata);
    Bytes kept;
    for (const ofByteRange& range : ofJpegPixelRanges({file.data(), file.size()})) {
        // Joins the ranges as a decoder would read them. They are offsets into file, which must
        // stay alive and unchanged while they are in use.
        kept.insert(kept.end(), file.begin() + static_cast<long>(range.offset), file.begin() + static_cast<long>(range.offset + range.length));
    }
    // The same builder with the three kept segments. Comparing whole files also checks the start
    // marker, the frame, the scan header and the scan to its last byte.
    const Bytes expected = jpeg(64, 48, {0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xEE, 0, 4, 'A', 'd', 0xFF, 0xDB, 0, 3, 9});
    EXPECT_EQ(kept, expected);
    // Byte 40 lies in the EXIF segment, which runs from 8 to 56, so no scan is found. The answer
    // is then no ranges at all, not the ones met so far.
    EXPECT_TRUE(ofJpegPixelRanges({file.data(), 40}).empty()) << "ends before its scan";
}

TEST(SplicedBytes, ReadsAndSeeksAcrossPiecesAsOneFile) {
    const Bytes file{'a', 'b', 'c', 'd', 'e', 'f'};
    ofSplicedBytes bytes;
    // These bytes belong to a temporary that is gone after this statement, yet are read back
    // below, so they have to be kept by the object.
    bytes.appendCopy({'X', 'Y'});
    bytes.append(file.data() + 3, 3);
    // An empty piece adds nothing to the size and must not be taken for the end or upset the
    // reads. The whole is now "XYdef".
    bytes.append(file.data(), 0);
    ASSERT_EQ(bytes.size(), 5u);
    char buffer[8] = {};
    // Starts in the first piece and ends in the second: one call has to cross the join.
    EXPECT_EQ(bytes.read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "XYd");
    // Eight are asked for and two are left. The count returned says how much of the buffer is new;
    // at the end it is 0.
    EXPECT_EQ(bytes.read(buffer, 8), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_EQ(bytes.read(buffer, 1), 0u);
    // As with fseek, 0 means success. Four back from the end of five is place 1, and the read that
    // follows crosses the join again, from Y to d.
    EXPECT_EQ(bytes.seek(-4, SEEK_END), 0);
    EXPECT_EQ(bytes.tell(), 1);
    EXPECT_EQ(bytes.read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "Yd");
    EXPECT_NE(bytes.seek(-1, SEEK_SET), 0);
    // The size is 5, so 6 lies beyond the end and is refused, while 5, the end itself, is a valid
    // place, as the last check shows.
    EXPECT_NE(bytes.seek(6, SEEK_SET), 0);
    EXPECT_EQ(bytes.tell(), 3) << "a failed seek leaves the place";
    EXPECT_EQ(bytes.seek(5, SEEK_SET), 0);
}

// A BMP of 2 x 2 with a 124-byte header, patched in place: compression at byte 30, colours used at
// 46, masks from 54. Compression and colours are written as one byte, so they must stay below 256.
// The bytes not patched remain the zeros that bmp() wrote.
Bytes v5Bmp(unsigned bitsPerPixel, std::uint32_t compression, std::vector<std::uint32_t> masks, std::uint32_t colours) {
    Bytes b = bmp(2, 2, bitsPerPixel, 124);
    // Drops the rows bmp() added, so that the palette can go directly behind the header.
    b.resize(14 + 124);
    b[14 + 16] = static_cast<unsigned char>(compression);
    b[14 + 32] = static_cast<unsigned char>(colours);
    for (std::size_t i = 0; i < masks.size(); ++i) {
        for (int byte = 0; byte < 4; ++byte) b[14 + 40 + 4 * i + byte] = static_cast<unsigned char>(masks[i] >> (8 * byte));
    }
    // Four bytes per colour, the first one telling the entries apart.
    for (std::uint32_t c = 0; c < colours; ++c) b.insert(b.end(), {static_cast<unsigned char>(c), 1, 2, 0});
    const std::uint32_t rowsOffset = static_cast<std::uint32_t>(b.size());
    // The palette has moved the rows, so their offset is written again: 14 + 124 = 138 without
    // colours, 150 with three.
    for (int byte = 0; byte < 4; ++byte) b[10 + byte] = static_cast<unsigned char>(rowsOffset >> (8 * byte));
    // Enough for 2 x 2 pixels at 32 bits, the deepest case. The test below finds the rows by
    // counting these 16 bytes back from the end.
    zeros(b, 16);
    return b;
}

TEST(BmpInfoHeader, LongerHeadersAreWrittenAsBitmapInfoHeaderWithTheirMasksAndPalette) {
    const std::uint32_t red = 0x00FF0000, green = 0x0000FF00, blue = 0x000000FF, alpha = 0xFF000000;
    struct Case {
        const char* name;
        Bytes file;
        bool accepted;
        std::size_t headBytes;  // file header, info header, masks, palette
        bool opaque;
    };
    // The 12 bytes after the info header are either three masks or three palette colours of 4
    // bytes. The alpha mask is not carried over, as four masks would take 16; instead opaque tells
    // a 32-bit picture without alpha from one with it. Cutting 20 bytes removes the 16 of the rows
    // and the last colour. For refused files the last two columns are not compared.
    const std::vector<Case> cases = {
        {"32-bit bit fields with alpha", v5Bmp(32, 3, {red, green, blue, alpha}, 0), true, 14 + 40 + 12, false},
        {"32-bit bit fields without alpha", v5Bmp(32, 3, {red, green, blue, 0}, 0), true, 14 + 40 + 12, true},
        {"32-bit bit fields of another layout", v5Bmp(32, 3, {blue, green, red, alpha}, 0), false, 0, false},
        {"16-bit 5-6-5", v5Bmp(16, 3, {0xF800, 0x07E0, 0x001F, 0}, 0), true, 14 + 40 + 12, false},
        {"24-bit", v5Bmp(24, 0, {}, 0), true, 14 + 40, false},
        {"8-bit with 3 colours", v5Bmp(8, 0, {}, 3), true, 14 + 40 + 12, false},
        {"palette past the end", cut(v5Bmp(8, 0, {}, 3), 20), false, 0, false},
        {"JPEG inside", v5Bmp(24, 4, {}, 0), false, 0, false},
    };
    for (const Case& c : cases) {
        ofBmpWithInfoHeader result;
        // Checked for the refused files as well: needing the shorter header and being convertible
        // to it are separate questions.
        ASSERT_TRUE(ofBmpNeedsInfoHeader({c.file.data(), c.file.size()})) << c.name;
        ASSERT_EQ(ofBmpAsInfoHeader({c.file.data(), c.file.size()}, result), c.accepted) << c.name;
        if (!c.accepted) continue;
        ASSERT_EQ(result.head.size(), c.headBytes) << c.name;
        EXPECT_EQ(result.head[14], 40) << c.name;
        // One byte is enough to compare, as the longest head here is 66 bytes. The offset has to
        // point just behind the new head, not to where the rows were in the longer file.
        EXPECT_EQ(result.head[10], c.headBytes) << c.name << ": the rows follow the head";
        // The rows are not in the head: they are named by their place in the original file, whose
        // bytes are therefore still needed.
        EXPECT_EQ(result.rowsOffset, c.file.size() - 16) << c.name;
        EXPECT_EQ(result.opaque, c.opaque) << c.name;
        // Bytes 18 to 29 hold width, height, planes and depth, at the same place in both headers.
        EXPECT_TRUE(std::equal(c.file.begin() + 18, c.file.begin() + 14 + 16, result.head.begin() + 18)) << c.name << ": size and depth kept";
    }
    // A header that is already 40 bytes long needs no rewriting.
    const Bytes plain = bmp(2, 2);
    EXPECT_FALSE(ofBmpNeedsInfoHeader({plain.data(), plain.size()}));
}

// Each orientation walks a stored 3 x 2 picture, labelled by its pixels' places, into what viewers
// show: the pictures here are EXIF's own drawings of the eight cases.
TEST(Orientation, WalksTheStoredPictureIntoWhatViewersShow) {
    // Stored:  a b c
    //          d e f
    const std::vector<std::vector<std::string>> shown = {
        {},
        {"abc", "def"},
        {"cba", "fed"},
        {"fed", "cba"},
        {"def", "abc"},
        {"ad", "be", "cf"},
        {"da", "eb", "fc"},
        {"fc", "eb", "da"},
        {"cf", "be", "ad"},
    };
    const std::string stored = "abcdef";
    // Orientations count from 1, so the empty entry at index 0 is skipped.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::vector<std::string>& expected = shown[static_cast<std::size_t>(orientation)];
        // Three shown rows mean that the stored 3 x 2 picture has become 2 wide and 3 high, as in
        // orientations 5 to 8.
        EXPECT_EQ(ofOrientationSwapsSides(orientation), expected.size() == 3) << orientation;
        for (std::size_t row = 0; row < expected.size(); ++row) {
            // Given the stored sides and a row of the shown picture, this yields the stored pixel
            // where that row starts and the step to the next one. For orientation 6, row 0 shows
            // "da": it starts at x 0, y 1 and goes up by one.
            const ofOrientedRow walk = ofOrientedRowOf(orientation, 3, 2, static_cast<std::int64_t>(row));
            std::string actual;
            for (std::size_t column = 0; column < expected[row].size(); ++column) {
                const std::int64_t x = walk.x + walk.stepX * static_cast<std::int64_t>(column);
                const std::int64_t y = walk.y + walk.stepY * static_cast<std::int64_t>(column);
                // The stored picture is one string, row by row and 3 to a row: x 0, y 1 is index
                // 3, the d. A walk that leaves the picture would index the wrong letter or go
                // outside the string.
                actual += stored[static_cast<std::size_t>(y * 3 + x)];
            }
            EXPECT_EQ(actual, expected[row]) << "orientation " << orientation << ", row " << row;
        }
    }
}

}  // namespace
