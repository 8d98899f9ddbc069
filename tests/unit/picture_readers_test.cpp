// The HEIF and JPEG XL readers' own checks, on files in memory, without a window or a decoder
// process: detection by content and by name, and the size their libraries' header read gives.
#include "module/ofHeifReader.h"
#include "module/ofJxlReader.h"
#include "module/ofFreeImageDecoder.h"
#include "game/picture/ofFileFormatByName.h"

#include <FreeImage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A file-type box: its size, "ftyp", the major brand, a minor version and the compatible brands.
Bytes fileTypeBox(const std::string& major, const std::vector<std::string>& compatible, int sizeChange = 0) {
    const auto size = static_cast<std::uint32_t>(16 + 4 * compatible.size() + sizeChange);
    Bytes box = {static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
                 static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size)};
    for (const std::string& part : std::vector<std::string>{"ftyp", major, std::string(4, '\0')}) {
        box.insert(box.end(), part.begin(), part.end());
    }
    for (const std::string& brand : compatible) {
        box.insert(box.end(), brand.begin(), brand.end());
    }
    return box;
}

Bytes cutBy(Bytes bytes, std::size_t count) {
    bytes.resize(bytes.size() - count);
    return bytes;
}

Bytes fixture(const std::string& name) {
    std::ifstream file(std::string(FIXTURES_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct ContentCase {
    const char* name;
    Bytes bytes;
    bool heif;
    bool jxl;
};

TEST(PictureReadersTest, RecogniseTheirFormatsByContentAlone) {
    const Bytes codestream = {0xFF, 0x0A, 0xCB, 0x40};
    const Bytes container = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    const std::vector<ContentCase> cases = {
        {"HEIC by its major brand", fileTypeBox("heic", {"mif1", "heic"}), true, false},
        {"AVIF by its major brand", fileTypeBox("avif", {}), true, false},
        {"HEIF by a compatible brand only", fileTypeBox("isom", {"mp41", "mif1"}), true, false},
        {"an MP4 video", fileTypeBox("isom", {"isom", "mp41"}), false, false},
        {"a HEIF image sequence alone", fileTypeBox("msf1", {"msf1", "hevc"}), false, false},
        // The box says where its brands end: one beyond it is not the file's.
        {"a brand past the box's end", fileTypeBox("isom", {"mp41", "mif1"}, -4), false, false},
        {"a box shorter than its own fields", fileTypeBox("heic", {}, -1), false, false},
        {"a box of size zero", fileTypeBox("heic", {}, -16), false, false},
        {"the box cut inside its major brand", cutBy(fileTypeBox("heic", {}), 9), false, false},
        {"a box longer than the file", fileTypeBox("isom", {"mif1"}, 4096), true, false},
        {"JPEG XL codestream", codestream, false, true},
        {"JPEG XL codestream, its signature alone", {0xFF, 0x0A}, false, true},
        {"JPEG XL container", container, false, true},
        {"JPEG XL container cut by one byte", cutBy(container, 1), false, false},
        {"a JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, false, false},
        {"one byte of a codestream", {0xFF}, false, false},
        {"nothing", {}, false, false},
    };
    for (const ContentCase& c : cases) {
        EXPECT_EQ(ofHeifReader::recognises(c.bytes.data(), c.bytes.size()), c.heif) << c.name;
        EXPECT_EQ(ofJxlReader::recognises(c.bytes.data(), c.bytes.size()), c.jxl) << c.name;
    }
}

TEST(PictureReadersTest, NameTheReaderByTheExtensionInAnyCase) {
    const struct {
        const char* name;
        ofFileFormat format;
    } cases[] = {
        {"photo.heic", ofFileFormat::heif}, {"photo.HEIC", ofFileFormat::heif},
        {"photo.heif", ofFileFormat::heif}, {"photo.hif", ofFileFormat::heif},
        {"photo.avif", ofFileFormat::heif}, {"photo.jxl", ofFileFormat::jxl},
        {"data/photo.JXL", ofFileFormat::jxl}, {"img.jpg", ofFileFormat::jpeg},
        {"heic", ofFileFormat::none},        {"photo.heic.png", ofFileFormat::png},
        {"photo.jxl2", ofFileFormat::none},  {"", ofFileFormat::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ofFileFormatByName(c.name), c.format) << c.name;
    }
}

// The game's own table names the format FreeImage's look-up of the name finds, for every
// extension and format name of FreeImage's readers, in either case, and for names that are
// nothing but an extension, or end in none.
TEST(PictureReadersTest, NameTheFormatByTheExtensionAsFreeImageDoes) {
    std::vector<std::string> names = {"png", "JPEG", "/tmp/png", "x.", "", "x.bmp.", "dir.png/x", "x.png,", "a.JPE",
                                      "photo.heic.png"};
    for (int format = 0; format < FreeImage_GetFIFCount(); ++format) {
        const auto fif = static_cast<FREE_IMAGE_FORMAT>(format);
        std::string words = std::string(FreeImage_GetFIFExtensionList(fif)) + "," + FreeImage_GetFormatFromFIF(fif);
        std::replace(words.begin(), words.end(), ',', ' ');
        std::istringstream list(words);
        for (std::string word; list >> word;) {
            std::string upper = word;
            std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
            names.push_back("photo." + word);
            names.push_back("data/photo." + upper);
        }
    }
    for (const std::string& name : names) {
        EXPECT_EQ(ofFreeImage::freeImageFormatOf(ofFileFormatByName(name)), FreeImage_GetFIFFromFilename(name.c_str()))
            << name;
    }
}

// The size for the budget comes from the header before any decoding. A JPEG XL cut inside its
// compressed data still tells its size (its decode then fails). libheif 1.15 checks that a HEIF file
// holds all the data its boxes point to, so a cut one has none; 1.23 reads its size and fails at the
// decode: either is sound. A file cut inside its header has none.
TEST(PictureReadersTest, HeaderGivesTheSizeAsDecodedBeforeAnythingIsDecoded) {
    const struct {
        const char* fixture;
        std::size_t cut;  // bytes taken off the end
        std::uint64_t width, height;
        bool orNone;  // 0 x 0 is as sound
    } cases[] = {
        {"picture.heic", 0, 64, 48, false},      {"alpha.avif", 0, 32, 32, false},
        {"picture.jxl", 0, 64, 48, false},       {"alpha.jxl", 0, 32, 32, false},
        {"oriented.jxl", 0, 48, 64, false},      {"huge-header.heic", 0, 16384, 16384, false},
        {"cut-picture.heic", 0, 64, 48, true},   {"cut-picture.avif", 0, 64, 48, true},
        {"cut-picture.jxl", 0, 64, 48, false},   {"picture.heic", 1, 64, 48, true},
        {"picture.avif", 1, 64, 48, true},
    };
    for (const auto& c : cases) {
        const Bytes bytes = cutBy(fixture(c.fixture), c.cut);
        ASSERT_FALSE(bytes.empty()) << c.fixture;
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        if (ofHeifReader::recognises(bytes.data(), bytes.size())) {
            const ofHeifReader reader(bytes.data(), bytes.size());
            width = reader.width();
            height = reader.height();
        } else {
            const ofJxlReader reader(bytes.data(), bytes.size());
            width = reader.width();
            height = reader.height();
        }
        if (c.orNone && width == 0 && height == 0) {
            continue;
        }
        EXPECT_EQ(width, c.width) << c.fixture;
        EXPECT_EQ(height, c.height) << c.fixture;
    }
    for (const Bytes& header : {cutBy(fixture("picture.heic"), fixture("picture.heic").size() - 40),
                                cutBy(fixture("picture.jxl"), fixture("picture.jxl").size() - 3)}) {
        const ofHeifReader heif(header.data(), header.size());
        const ofJxlReader jxl(header.data(), header.size());
        EXPECT_EQ(heif.width() + heif.height() + jxl.width() + jxl.height(), 0u);
    }
}

}  // namespace
