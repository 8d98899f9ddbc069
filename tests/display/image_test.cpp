// The kit's image on real files and a real context: decoding every kind of file the sprite path may
// hold, resizing, drawing, copying and outliving the context.
#include "ofImage.h"
#include "game/picture/ofPictureCache.h"
#include "ofUtils.h"
#include "test_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string loadFailure =
    "[ error ] ofImage: loadImage(): couldn't load image from \"img.jpg\"\n";
const std::string resizeFailure =
    "[ error ] ofImage: getBmpFromPixels(): unable to get FIBITMAP from ofPixels\n"
    "[ error ] ofImage: putBmpIntoPixels(): unable to set ofPixels from FIBITMAP\n";

class ImageTest : public testing::Test {
protected:
    static void SetUpTestSuite() { window = new TestWindow(); }
    static void TearDownTestSuite() { delete window; }

    void SetUp() override {
        ASSERT_TRUE(window->ready);
        window->beginFrame();
        char pattern[] = "/tmp/image-data-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dataFolder = fs::path(pattern) / "";
        ofSetDataPathRoot(dataFolder);
    }
    void TearDown() override { fs::remove_all(dataFolder); }

    // Puts a fixture in the data folder under the game's sprite name.
    void placeAsSprite(const std::string& fixture) {
        fs::copy_file(fs::path(FIXTURES_DIR) / fixture, dataFolder / "img.jpg");
    }

    static std::vector<int> pixelAt(const ofPixels& pixels, int x, int y) {
        const unsigned char* start = pixels.getRow(y) + x * pixels.getNumChannels();
        return std::vector<int>(start, start + pixels.getNumChannels());
    }

    static TestWindow* window;
    fs::path dataFolder;
};

TestWindow* ImageTest::window = nullptr;

// For files that make the decoder read or write out of bounds, whether they fail or load (and to
// which pixels) depends on what lies beyond their buffers; for one that decodes slowly, on the
// machine's speed. Either ending is sound: a 50 x 50 sprite, or exactly the failed load's lines.
constexpr int eitherEnding = -1;

struct LoadCase {
    const char* name;
    const char* fixture;  // placed as img.jpg; "" for no file, "/" for a directory
    int channels;         // 0 for a failed load, eitherEnding for a sprite or a failed load
    std::uint64_t digest; // of the 50 x 50 sprite's bytes, as the kit has always made them
};

// FNV-1a: any changed byte of the sprite changes it.
std::uint64_t digestOf(const ofPixels& pixels) {
    std::uint64_t digest = 1469598103934665603ull;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        digest = (digest ^ pixels.getData()[i]) * 1099511628211ull;
    }
    return digest;
}

class ImageLoadTest : public ImageTest, public testing::WithParamInterface<LoadCase> {};

// What the game does with its sprite file: load, then resize to 50 x 50. Every file ends as a
// 50 x 50 sprite or as a failed load with exactly the kit's error lines, and nothing else is written.
TEST_P(ImageLoadTest, LoadsOrFailsCleanly) {
    const LoadCase& c = GetParam();
    if (std::string(c.fixture) == "/") {
        fs::create_directory(dataFolder / "img.jpg");
    } else if (*c.fixture) {
        placeAsSprite(c.fixture);
    }
    ofImage image;
    OutputCapture capture;
    const bool loaded = image.load("img.jpg");
    image.resize(50, 50);
    capture.stop();

    EXPECT_EQ(capture.outText(), "");
    if (c.channels == eitherEnding) {
        // The decoder may also notice its corrupted heap only when it resizes, after the load.
        const bool sprite = capture.errText().empty();
        EXPECT_TRUE(sprite || capture.errText() == loadFailure + resizeFailure) << capture.errText();
        EXPECT_TRUE(loaded || !sprite);
        EXPECT_EQ(image.getWidth(), sprite ? 50 : 0);
        EXPECT_EQ(image.getHeight(), sprite ? 50 : 0);
        return;
    }
    if (c.channels == 0) {
        EXPECT_FALSE(loaded);
        EXPECT_EQ(capture.errText(), loadFailure + resizeFailure);
        EXPECT_FALSE(image.isAllocated());
        EXPECT_EQ(image.getWidth(), 0);
        EXPECT_FALSE(image.getTexture().isAllocated());
        return;
    }
    EXPECT_TRUE(loaded);
    EXPECT_EQ(capture.errText(), "");
    EXPECT_EQ(image.getWidth(), 50);
    EXPECT_EQ(image.getHeight(), 50);
    EXPECT_EQ(image.getPixels().getNumChannels(), c.channels);
    EXPECT_EQ(image.getPixels().size(), 50u * 50u * static_cast<unsigned>(c.channels));
    EXPECT_EQ(digestOf(image.getPixels()), c.digest) << std::hex << digestOf(image.getPixels());
    EXPECT_EQ(image.getTexture().getWidth(), 50);
    EXPECT_EQ(image.getTexture().getHeight(), 50);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImageLoadTest,
    testing::ValuesIn(std::vector<LoadCase>{
        {"Missing", "", 0, 0},
        {"Directory", "/", 0, 0},
        {"Empty", "empty.bin", 0, 0},
        {"RandomBytes", "random.bin", 0, 0},
        {"BaselineJpeg", "baseline.jpg", 3, 0xd52240a369cdd9a2},
        {"ProgressiveJpeg", "progressive.jpg", 3, 0xd52240a369cdd9a2},
        {"GreyJpeg", "grey.jpg", 1, 0xe43bd253c39b7ffa},
        {"CmykJpeg", "cmyk.jpg", 3, 0x843cc388997ba35d},
        {"TruncatedJpeg", "truncated.jpg", 3, 0x17108747e2da2762},
        {"OnePixelJpeg", "pixel-1x1.jpg", 3, 0x4b867b4193827b83},
        {"Png", "rgb-50x50.png", 3, 0x77602070a32c9ae9},
        {"OnePixelPng", "pixel-1x1.png", 3, 0xb09a76644de50dff},
        {"RgbaPng", "rgba.png", 4, 0x0d0ccdc3a5c66c53},
        {"PaletteWithTransparencyPng", "palette-trns.png", 4, 0x0629f39793212c75},
        {"Rgb16Png", "rgb16.png", 3, 0x77ca1d125d97064f},
        {"Rgba16Png", "rgba16.png", 4, 0xd9fd8884f6a9eb77},
        {"Grey16Png", "grey16.png", 1, 0xd77dc13bc49f158b},
        {"Bmp", "picture.bmp", 3, 0xad48b8fb77875750},
        {"Gif", "picture.gif", 3, 0xad48b8fb77875750},
        {"Tiff", "picture.tif", 3, 0xad48b8fb77875750},
        {"CmykTiff", "cmyk.tif", 3, 0x83306cbea0cb3fce},
        {"CameraRawTiff", "camera-raw.tif", 3, 0xe744743156068610},
        {"HugeHeaderPng", "huge-header.png", 0, 0},
        {"HugeHeaderJpeg", "huge-header.jpg", 0, 0},
        {"HugeHeaderBmp", "huge-header.bmp", 0, 0},
        {"CutHugeBmp", "cut-huge.bmp", 0, 0},
        {"HugeHeaderGif", "huge-header.gif", 0, 0},
        {"HugeHeaderTiff", "huge-header.tif", 0, 0},
        {"ShortHeaderGif", "short-header.gif", 0, 0},
        {"HugeHeaderSgi", "huge-header.sgi", 0, 0},
        {"HugeHeaderJpeg2000", "huge-header.j2k", 0, 0},
        {"HugeHeaderXbm", "huge-header.xbm", 0, 0},
        {"Koala", "koala.koa", 3, 0x3cd500180c778493},
        {"Tga", "picture.tga", 3, 0x00ec98b2b85e6844},
        {"Ico", "picture.ico", 4, 0xf6eb2637585af432},
        {"RleTga", "picture-rle.tga", 3, 0x00ec98b2b85e6844},
        {"CutRleTga", "cut-rle.tga", 0, 0},
        {"Ppm", "picture.ppm", 3, 0xad48b8fb77875750},
        {"CutTallPpm", "cut-tall.ppm", 0, 0},
        {"OverflowingWidthPbm", "overflowing-width.pbm", 0, 0},
        {"Pcx", "picture.pcx", 3, 0xad48b8fb77875750},
        {"CutRlePcx", "cut-rle.pcx", 0, 0},
        {"DeepHugePng", "deep-huge.png", 0, 0},
        {"HugeTextChunkPng", "huge-text-chunk.png", 0, 0},
        {"ZeroAlphaBmp", "zero-alpha.bmp", 4, 0xb1d0dc682ff0728f},
        {"AlphaBmp", "alpha.bmp", 4, 0x2b9a2d8a52c6a217},
        {"AlphaV5Bmp", "alpha-v5.bmp", 4, 0x2b9a2d8a52c6a217},
        // Formats FreeImage reads whose headers the kit reads itself, and header kinds it reads once
        // they are written as a BITMAPINFOHEADER.
        {"Sgi", "picture.sgi", 3, 0xad48b8fb77875750},
        {"Jpeg2000", "picture.jp2", 3, 0xad48b8fb77875750},
        {"Jpeg2000Codestream", "picture.j2k", 3, 0xad48b8fb77875750},
        {"Iff", "picture.iff", 3, 0xad48b8fb77875750},
        {"Mng", "picture.mng", 3, 0xad48b8fb77875750},
        {"Jng", "picture.jng", 3, 0x14259633a3e522c1},
        {"Wbmp", "picture.wbmp", 1, 0x605bd38738bc2a16},
        {"Xbm", "picture.xbm", 1, 0x605bd38738bc2a16},
        {"Dds", "picture.dds", 3, 0xad48b8fb77875750},
        {"DxtDds", "picture-dxt1.dds", 4, 0x57983c5ba1ff5d6a},
        {"Os2Bmp", "os2.bmp", 3, 0xad48b8fb77875750},
        {"V5Bmp", "picture-v5.bmp", 3, 0xad48b8fb77875750},
        {"PaletteV5Bmp", "palette-v5.bmp", 3, 0xad48b8fb77875750},
        {"RgbaV5Bmp", "rgba-v5.bmp", 4, 0x0d0ccdc3a5c66c53},
        {"MaskedIco", "masked.ico", 4, 0xfd2fafc5d8e3f53a},
        {"Orientation1Jpeg", "orientation-1.jpg", 3, 0x8b045b90844b2e3e},
        {"Orientation2Jpeg", "orientation-2.jpg", 3, 0x8b045b90844b2e3e},
        {"Orientation3Jpeg", "orientation-3.jpg", 3, 0x8b045b90844b2e3e},
        {"Orientation4Jpeg", "orientation-4.jpg", 3, 0x8b045b90844b2e3e},
        {"Orientation5Jpeg", "orientation-5.jpg", 3, 0x8b045b90844b2e3e},
        {"Orientation6Jpeg", "orientation-6.jpg", 3, 0x8b045b90844b2e3e},
        {"Orientation7Jpeg", "orientation-7.jpg", 3, 0x8b045b90844b2e3e},
        {"Orientation8Jpeg", "orientation-8.jpg", 3, 0x8b045b90844b2e3e},
        {"CutExifJpeg", "cut-exif.jpg", 3, 0x93ac3a9f1f4cc6a3},
        {"Progressive24MpJpeg", "progressive-24mp.jpg", 3, 0xf632e08540799383},
        {"Progressive100MpJpeg", "progressive-100mp.jpg", 3, 0xf632e08540799383},
        {"WidestPng", "wide-limit.png", 3, 0xf93010ff9963f21f},
        {"TooWidePng", "wide-beyond.png", 0, 0},
        {"Jpeg2000TwelveMegapixels", "jpeg2000-12mp.jp2", 3, 0x19024688b2f56d93},
        {"Exr", "rgb.exr", 3, 0xd256637d5b497008},
        {"RgbaExr", "rgba.exr", 4, 0x66d0f789cb7aa66c},
        {"HalfFloatTwelveMegapixelExr", "half-float-12mp.exr", 4, 0xb8cc3dd03ff54fc3},
        {"Heic", "picture.heic", 3, 0xddb712c16a8573de},
        {"AlphaHeic", "alpha.heic", 4, 0xa27cb8ae1bb22e01},
        {"DeepHeic", "deep.heic", 4, 0x2af6c0dd931bcc25},
        {"StreamColoursHeic", "stream-colours.heic", 4, 0xef1211ab3e8bc149},
        {"Avif", "picture.avif", 3, 0xddb712c16a8573de},
        {"AlphaAvif", "alpha.avif", 4, 0x356cffeb394655a7},
        // Lossy JPEG XL (picture.jxl) is not here: libjxl 0.7 and 0.11 round its pixels differently,
        // so no digest holds for both; it is compared with djxl's decode of it instead.
        {"AlphaJpegXlInContainer", "alpha.jxl", 4, 0x0d0ccdc3a5c66c53},  // lossless: rgba.png's sprite
        {"GreyJpegXl", "grey.jxl", 1, 0xc934117a50859fc3},
        // Pictures whose decode costs its shape and layers: a grant for their pixels alone was
        // spent, and libjxl ended the decoder (tall ones, lossy and lossless, are in the table of
        // the libraries' own decodes below).
        {"LayersJpegXl", "layers.jxl", 4, 0xe06b9af9551f0113},
        {"CutHeic", "cut-picture.heic", 0, 0},
        {"CutAvif", "cut-picture.avif", 0, 0},
        {"CutJpegXl", "cut-picture.jxl", 0, 0},
        {"HugeHeaderHeic", "huge-header.heic", 0, 0},
        {"TiffDirectoryFirst", "tiff-directory-first.tif", 3, 0xad48b8fb77875750},
        {"TiffDirectoryLast", "tiff-directory-last.tif", 3, 0x6e1833a033aa7fd3},
        {"RgbaTiffDirectoryLast", "tiff-rgba-directory-last.tif", 4, 0x35e3913a82037811},
        {"TiledTiff", "tiff-tiled.tif", 3, 0x6e1833a033aa7fd3},
        {"PlanarTiff", "tiff-planar.tif", 3, 0x6e1833a033aa7fd3},
        {"Orientation5Tiff", "orientation-5.tif", 3, 0xad48b8fb77875750},
        {"Orientation6Png", "orientation-6.png", 3, 0xad48b8fb77875750},
        {"Orientation8Webp", "orientation-8.webp", 3, 0xad48b8fb77875750},
        {"GreyAlphaTiff", "grey-alpha.tif", 4, 0x1b5cc09c184717bb},
        {"DeepGreyAlphaTiff", "grey-alpha-16.tif", 4, 0x1b5cc09c184717bb},
        {"PremultipliedAvif", "premultiplied.avif", 4, 0xe3d887229dff8008},
        {"ShortExifSegmentJpeg", "short-exif-segment.jpg", 3, 0x8a1c6a8284a0e93e},
        {"FaultHeifHugeAllocation", "fault-heif-huge-allocation.heic", 0, 0},
        {"FaultHeifGridRecursion", "fault-heif-grid-recursion.heic", 0, 0},
        {"FaultAvifLeak", "fault-avif-leak.avif", 0, 0},
        // What fuzzing found in FreeImage's readers: crashes, aborts, hangs and runaway allocations
        // in the decoder, each of which must end as the logged failure (see the fixtures' README).
        {"FaultDdsHugeAllocation", "fault-dds-huge-allocation.dds", 0, 0},
        {"FaultDdsSlowDecode", "fault-dds-slow-decode.dds", 0, 0},
        {"FaultExifHeapOverflowRead", "fault-exif-heap-overflow-read.jpg", eitherEnding, 0},
        {"FaultExifWildRead", "fault-exif-wild-read.jpg", eitherEnding, 0},
        {"FaultExrSlowHeader", "fault-exr-slow-header.exr", 0, 0},
        {"FaultGifHugeAllocation", "fault-gif-huge-allocation.gif", 0, 0},
        {"FaultGifSlowConversion", "fault-gif-slow-conversion.gif", 0, 0},
        {"FaultIcoCutPicture", "fault-ico-cut-picture.ico", 0, 0},
        {"FaultIcoHeapOverflowWrite", "fault-ico-heap-overflow-write.ico", eitherEnding, 0},
        {"FaultIcoPictureBeyondEnd", "fault-ico-picture-beyond-end.ico", 0, 0},
        {"FaultIcoTallRescale", "fault-ico-tall-rescale.ico", 0, 0},
        {"FaultIffRunawayAllocation", "fault-iff-runaway-allocation.iff", 0, 0},
        {"FaultIffSlowDecode", "fault-iff-slow-decode.iff", 0, 0},
        {"FaultIptcHeapOverflowRead", "fault-iptc-heap-overflow-read.tif", eitherEnding, 0},
        {"FaultJ2kRunawayAllocation", "fault-j2k-runaway-allocation.j2k", 0, 0},
        {"FaultJngHugeAllocation", "fault-jng-huge-allocation.jng", 0, 0},
        {"FaultMngEndlessLoop", "fault-mng-endless-loop.mng", 0, 0},
        {"FaultMngHugeAllocation", "fault-mng-huge-allocation.mng", 0, 0},
        {"FaultPcxHeapOverflowRead", "fault-pcx-heap-overflow-read.pcx", eitherEnding, 0},
        {"FaultPcxSlowDecode", "fault-pcx-slow-decode.pcx", 0, 0},
        {"FaultPictHeapOverflowWrite", "fault-pict-heap-overflow-write.pct", 0, 0},
        {"FaultPngLeak", "fault-png-leak.png", 0, 0},
        {"FaultPnmHeapOverflowWrite", "fault-pnm-heap-overflow-write.pbm", 0, 0},
        {"FaultPnmSlowDecode", "fault-pnm-slow-decode.pbm", 0, 0},
        {"FaultPsdHeapOverflowWrite", "fault-psd-heap-overflow-write.psd", eitherEnding, 0},
        {"FaultPsdHugeAllocation", "fault-psd-huge-allocation.psd", 0, 0},
        {"FaultPsdRleHeapOverflowRead", "fault-psd-rle-heap-overflow-read.psd", 0, 0},
        {"FaultPsdRleNegativeSize", "fault-psd-rle-negative-size.psd", 0, 0},
        {"FaultSgiSlowDecode", "fault-sgi-slow-decode.sgi", 0, 0},
        {"FaultTgaCutUncompressed", "fault-tga-cut-uncompressed.tga", 0, 0},
        {"FaultTgaHeapOverflowRead", "fault-tga-heap-overflow-read.tga", 0, 0},
        {"FaultTgaHeapOverflowWrite", "fault-tga-heap-overflow-write.tga", 0, 0},
        {"FaultTgaHugeAllocation", "fault-tga-huge-allocation.tga", 0, 0},
        {"FaultTgaSlowDecode", "fault-tga-slow-decode.tga", 0, 0},
        {"FaultTgaThumbnailHeapOverflowRead", "fault-tga-thumbnail-heap-overflow-read.tga", 0, 0},
        {"FaultXbmSlowDecode", "fault-xbm-slow-decode.xbm", 0, 0},
        {"FaultXbmStackOverflowWrite", "fault-xbm-stack-overflow-write.xbm", 0, 0},
        {"FaultXpmHeapOverflowRead", "fault-xpm-heap-overflow-read.xpm", 0, 0},
        {"FaultXpmLeak", "fault-xpm-leak.xpm", 0, 0},
        {"FaultXpmStackOverflowWrite", "fault-xpm-stack-overflow-write.xpm", 0, 0},
    }),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

struct PixelCase {
    const char* fixture;
    int x, y;
    std::vector<int> expected;
    int tolerance;  // lossy formats come close, not exact
};

class ImagePixelTest : public ImageTest, public testing::WithParamInterface<PixelCase> {};

// Pixels after a load are 8-bit, top row first, red before blue, whatever the file's layout.
TEST_P(ImagePixelTest, DecodesTopRowFirstInRgbOrder) {
    const PixelCase& c = GetParam();
    placeAsSprite(c.fixture);
    ofImage image;
    ASSERT_TRUE(image.load("img.jpg"));
    const std::vector<int> actual = pixelAt(image.getPixels(), c.x, c.y);
    ASSERT_EQ(actual.size(), c.expected.size());
    for (std::size_t channel = 0; channel < actual.size(); ++channel) {
        EXPECT_NEAR(actual[channel], c.expected[channel], c.tolerance)
            << c.fixture << " (" << c.x << ", " << c.y << ") channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ImagePixelTest,
    testing::ValuesIn(std::vector<PixelCase>{
        {"baseline.jpg", 4, 4, {220, 40, 40}, 8},
        {"baseline.jpg", 60, 4, {40, 180, 60}, 8},
        {"baseline.jpg", 4, 44, {40, 60, 200}, 8},
        {"progressive.jpg", 60, 44, {235, 235, 235}, 8},
        {"cmyk.jpg", 4, 4, {220, 40, 40}, 12},
        {"cmyk.jpg", 4, 44, {40, 60, 200}, 12},
        {"cmyk.tif", 60, 4, {40, 180, 60}, 12},
        {"grey.jpg", 4, 4, {32}, 4},
        {"grey.jpg", 60, 44, {224}, 4},
        {"picture.bmp", 4, 44, {40, 60, 200}, 0},
        {"picture.gif", 60, 4, {40, 180, 60}, 0},
        {"picture.tif", 4, 4, {220, 40, 40}, 0},
        {"rgb16.png", 3, 2, {49, 36, 131}, 1},
        {"grey16.png", 5, 2, {37}, 1},
        {"rgba16.png", 0, 7, {1, 116, 128, 0}, 1},
        {"rgba.png", 0, 5, {0, 40, 128, 0}, 0},
        {"rgba.png", 31, 5, {248, 40, 128, 255}, 0},
        {"palette-trns.png", 2, 2, {255, 0, 0, 0}, 0},
        {"palette-trns.png", 2, 13, {0, 0, 255, 128}, 0},
        {"palette-trns.png", 13, 13, {255, 255, 255, 255}, 0},
        {"pixel-1x1.png", 0, 0, {255, 128, 0}, 0},
        {"zero-alpha.bmp", 1, 2, {16, 32, 128, 255}, 0},  // an all-zero alpha is no alpha
        {"zero-alpha.bmp", 15, 15, {240, 240, 128, 255}, 0},
        {"alpha.bmp", 0, 3, {0, 48, 128, 0}, 0},
        {"alpha.bmp", 15, 3, {240, 48, 128, 255}, 0},
    }),
    [](const testing::TestParamInfo<PixelCase>& info) {
        std::string name = info.param.fixture;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name + "_at_" + std::to_string(info.param.x) + "_" + std::to_string(info.param.y);
    });

// HEIC, AVIF and JPEG XL pictures arrive as their libraries' own command-line decoders write them
// to PNG, pixel for pixel, at full size: the same colour conversion, alpha kept, rows top first,
// turned as the file says (oriented.jxl is 64 x 48 as stored, 48 x 64 upright).
TEST_F(ImageTest, HeifAndJpegXlPixelsAreExactlyTheirLibrariesOwnDecode) {
    // heif-dec is heif-convert's newer name (libheif 1.17 on).
    const std::string heifDecoder = std::system("command -v heif-dec >/dev/null") == 0 ? "heif-dec" : "heif-convert";
    const struct {
        const char* fixture;
        std::string decoder;
        int width, height;
    } cases[] = {
        {"picture.heic", heifDecoder, 64, 48}, {"alpha.heic", heifDecoder, 32, 32},
        {"stream-colours.heic", heifDecoder, 32, 32}, {"picture.avif", heifDecoder, 64, 48},
        {"alpha.avif", heifDecoder, 32, 32},   {"picture.jxl", "djxl", 64, 48},
        {"alpha.jxl", "djxl", 32, 32},         {"grey.jxl", "djxl", 64, 48},
        {"oriented.jxl", "djxl", 48, 64},      {"deep.heic", heifDecoder, 16, 16},
        {"tall.jxl", "djxl", 1, 1000000},      {"tall-lossless.jxl", "djxl", 1, 1000000},
    };
    for (const auto& c : cases) {
        const fs::path reference = dataFolder / (std::string(c.fixture) + ".png");
        const std::string command = c.decoder + " '" + (fs::path(FIXTURES_DIR) / c.fixture).string() + "' '" +
                                    reference.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        fs::remove(dataFolder / "img.jpg");
        placeAsSprite(c.fixture);
        ofImage decoded;
        ASSERT_TRUE(decoded.load("img.jpg")) << c.fixture;
        ofImage expected;
        ASSERT_TRUE(expected.load(reference.string())) << reference;
        const ofPixels& actual = decoded.getPixels();
        const ofPixels& wanted = expected.getPixels();
        ASSERT_EQ(actual.getWidth(), c.width) << c.fixture;
        ASSERT_EQ(actual.getHeight(), c.height) << c.fixture;
        ASSERT_EQ(wanted.getWidth(), c.width) << c.fixture;
        ASSERT_EQ(wanted.getHeight(), c.height) << c.fixture;
        ASSERT_EQ(actual.getNumChannels(), wanted.getNumChannels()) << c.fixture;
        EXPECT_TRUE(std::equal(actual.getData(), actual.getData() + actual.size(), wanted.getData())) << c.fixture;
    }
}

struct ReferenceCase {
    const char* fixture;
    int tolerance;  // decoders of lossy formats differ a little
    // The reference's file name, when it is not the fixture's own (pictures of one picture in many
    // layouts share one).
    const char* reference = nullptr;
};

// The picture as Pillow, ImageMagick or avifdec decodes and turns it, made with the fixtures: a
// binary PAM (RGB_ALPHA), or for larger pictures a PNG, which the kit's PNG reader (checked
// against exact pixels above) reads.
bool readReference(const std::string& name, int& width, int& height, std::vector<unsigned char>& rgba) {
    const fs::path path = fs::path(FIXTURES_DIR) / "reference" / name;
    if (path.extension() == ".png") {
        ofImage reference;
        if (!reference.load(path.string())) {
            return false;
        }
        const ofPixels& pixels = reference.getPixels();
        width = pixels.getWidth();
        height = pixels.getHeight();
        rgba.clear();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned char* pixel = pixels.getRow(y) + x * pixels.getNumChannels();
                rgba.insert(rgba.end(), pixel, pixel + 3);
                rgba.push_back(pixels.getNumChannels() == 4 ? pixel[3] : 255);
            }
        }
        return pixels.getNumChannels() >= 3;
    }
    std::ifstream file(path, std::ios::binary);
    std::string word;
    while (file >> word && word != "ENDHDR") {
        if (word == "WIDTH") file >> width;
        if (word == "HEIGHT") file >> height;
    }
    file.get();
    rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    return file.read(reinterpret_cast<char*>(rgba.data()), static_cast<std::streamsize>(rgba.size())).good();
}

class ImageReferenceTest : public ImageTest, public testing::WithParamInterface<ReferenceCase> {};

// The full-size picture, before any resize, is the one an independent decoder (Pillow, or
// ImageMagick for formats Pillow does not read as viewers show them) shows,
// turned as the file's orientation says, with its alpha.
TEST_P(ImageReferenceTest, FullSizePictureIsWhatAnotherDecoderShows) {
    const ReferenceCase& c = GetParam();
    int width = 0, height = 0;
    std::vector<unsigned char> expected;
    ASSERT_TRUE(readReference(c.reference ? c.reference : std::string(c.fixture) + ".pam", width, height, expected));
    placeAsSprite(c.fixture);
    ofImage image;
    ASSERT_TRUE(image.load("img.jpg"));
    const ofPixels& pixels = image.getPixels();
    ASSERT_EQ(pixels.getWidth(), width);
    ASSERT_EQ(pixels.getHeight(), height);
    int worst = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::vector<int> actual = pixelAt(pixels, x, y);
            if (actual.size() == 1) {
                actual = {actual[0], actual[0], actual[0]};
            }
            if (actual.size() == 3) {
                actual.push_back(255);
            }
            const unsigned char* reference = &expected[(static_cast<std::size_t>(y) * width + x) * 4];
            for (int channel = 0; channel < 4; ++channel) {
                worst = std::max(worst, std::abs(actual[channel] - reference[channel]));
            }
            ASSERT_LE(worst, c.tolerance) << c.fixture << " (" << x << ", " << y << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    References, ImageReferenceTest,
    testing::ValuesIn(std::vector<ReferenceCase>{
        {"os2.bmp", 0}, {"picture-v5.bmp", 0}, {"palette-v5.bmp", 0}, {"rgba-v5.bmp", 0}, {"picture.sgi", 0},
        {"picture.jp2", 0}, {"picture.j2k", 0}, {"picture.dds", 0}, {"picture-dxt1.dds", 2}, {"picture.xbm", 0},
        {"picture.wbmp", 0}, {"picture.mng", 0},
        {"masked.ico", 0}, {"orientation-1.jpg", 2}, {"orientation-2.jpg", 2}, {"orientation-3.jpg", 2},
        {"orientation-4.jpg", 2}, {"orientation-5.jpg", 2}, {"orientation-6.jpg", 2}, {"orientation-7.jpg", 2},
        {"orientation-8.jpg", 2},
        // TIFFs of every common layout, their directories before or after their strips; TIFF, PNG
        // and WebP orientations; grey with alpha; a premultiplied AVIF, its alpha divided out as
        // avifdec does (rounding a step or two apart at low alpha); a JPEG with FF 00 between
        // segments (FreeImage's fast integer transform is a few steps from Pillow's on its edges).
        {"tiff-directory-first.tif", 0}, {"tiff-directory-last.tif", 0, "ramp.png"},
        {"tiff-rgba-directory-last.tif", 0, "ramp-rgba.png"}, {"tiff-tiled.tif", 0, "ramp.png"},
        {"tiff-planar.tif", 0, "ramp.png"}, {"orientation-5.tif", 0}, {"orientation-6.png", 0},
        {"orientation-8.webp", 0}, {"grey-alpha.tif", 0}, {"grey-alpha-16.tif", 0}, {"premultiplied.avif", 2},
        {"short-exif-segment.jpg", 8, "short-exif-segment.jpg.png"},
    }),
    [](const testing::TestParamInfo<ReferenceCase>& info) {
        std::string name = info.param.fixture;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// FreeImage has no conversion of its own for floating-point pictures with alpha: the colour is what
// the same picture without alpha gives (tone mapped), and the alpha is the file's.
TEST_F(ImageTest, FloatingPointAlphaIsKeptBesideTheColourOfThePictureWithoutIt) {
    placeAsSprite("rgb.exr");
    ofImage opaque;
    ASSERT_TRUE(opaque.load("img.jpg"));
    fs::remove(dataFolder / "img.jpg");
    placeAsSprite("rgba.exr");
    ofImage translucent;
    ASSERT_TRUE(translucent.load("img.jpg"));
    ASSERT_EQ(translucent.getPixels().getNumChannels(), 4);
    ASSERT_EQ(translucent.getWidth(), opaque.getWidth());
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::vector<int> expected = pixelAt(opaque.getPixels(), x, y);
            // The file holds x / 63 as a half float, within 2^-11 of it.
            expected.push_back(static_cast<int>(x / 63.0 * 255.0 + 0.5));
            const std::vector<int> actual = pixelAt(translucent.getPixels(), x, y);
            ASSERT_EQ(std::vector<int>(actual.begin(), actual.begin() + 3), std::vector<int>(expected.begin(), expected.begin() + 3)) << x << ", " << y;
            ASSERT_NEAR(actual[3], expected[3], 1) << x << ", " << y;
        }
    }
}

TEST_F(ImageTest, PngNamedAsJpegKeepsItsPixelsExactlyAtFiftyByFifty) {
    placeAsSprite("rgb-50x50.png");
    ofImage image;
    ASSERT_TRUE(image.load("img.jpg"));
    image.resize(50, 50);
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 50; ++x) {
            std::vector<int> expected{5 * x + 2, 5 * y + 2, 100};
            if (x == 0 && y == 0) expected = {255, 0, 0};
            if (x == 49 && y == 0) expected = {0, 255, 0};
            if (x == 0 && y == 49) expected = {0, 0, 255};
            if (x == 49 && y == 49) expected = {255, 255, 255};
            if (x == 25 && y == 25) expected = {0, 0, 0};
            ASSERT_EQ(pixelAt(image.getPixels(), x, y), expected) << "(" << x << ", " << y << ")";
        }
    }
}

TEST_F(ImageTest, HundredByTwentyFiveIsStretchedToFiftyByFifty) {
    placeAsSprite("rgb-100x25.png");
    ofImage image;
    ASSERT_TRUE(image.load("img.jpg"));
    ASSERT_EQ(image.getWidth(), 100);
    ASSERT_EQ(image.getHeight(), 25);
    image.resize(50, 50);
    ASSERT_EQ(image.getWidth(), 50);
    ASSERT_EQ(image.getHeight(), 50);
    for (const int y : {0, 25, 49}) {
        EXPECT_EQ(pixelAt(image.getPixels(), 0, y), (std::vector<int>{200, 40, 40}));
        EXPECT_EQ(pixelAt(image.getPixels(), 20, y), (std::vector<int>{200, 40, 40}));
        EXPECT_EQ(pixelAt(image.getPixels(), 29, y), (std::vector<int>{40, 40, 200}));
        EXPECT_EQ(pixelAt(image.getPixels(), 49, y), (std::vector<int>{40, 40, 200}));
    }
}

TEST_F(ImageTest, DrawsAtItsOwnSizeAtTheExactPixel) {
    placeAsSprite("rgb-50x50.png");
    ofImage image;
    ASSERT_TRUE(image.load("img.jpg"));
    image.draw(13, 7);
    const std::vector<unsigned char> shown = window->region(12, 6, 52, 52);
    for (int row = 0; row < 52; ++row) {
        for (int column = 0; column < 52; ++column) {
            const unsigned char* pixel = &shown[(row * 52 + column) * 3];
            const std::vector<int> actual(pixel, pixel + 3);
            const bool inside = row >= 1 && row <= 50 && column >= 1 && column <= 50;
            const std::vector<int> expected =
                inside ? pixelAt(image.getPixels(), column - 1, row - 1) : std::vector<int>{200, 200, 200};
            ASSERT_EQ(actual, expected) << "window pixel (" << column + 12 << ", " << row + 6 << ")";
        }
    }
}

// Blending is switched per draw: a picture with alpha blends also after one without, which covers.
TEST_F(ImageTest, TransparentPixelsShowWhatIsBeneath) {
    placeAsSprite("rgba.png");
    ofImage transparent;
    ASSERT_TRUE(transparent.load("img.jpg"));
    fs::remove(dataFolder / "img.jpg");
    placeAsSprite("rgb-50x50.png");
    ofImage opaque;
    ASSERT_TRUE(opaque.load("img.jpg"));
    transparent.draw(100, 100);
    opaque.draw(300, 100);
    transparent.draw(300, 100);
    for (const int left : {100, 300}) {
        const auto beneath = [&](int x) {
            const std::vector<int> covered = pixelAt(opaque.getPixels(), x, 5);
            return left == 100 ? background : std::array<int, 3>{covered[0], covered[1], covered[2]};
        };
        EXPECT_EQ(window->pixel(left, 105), beneath(0)) << left;                               // alpha 0
        EXPECT_EQ(window->pixel(left + 31, 105), (std::array<int, 3>{248, 40, 128})) << left;  // opaque
        const std::array<int, 3> half = window->pixel(left + 15, 105);                         // alpha 123 of 255
        EXPECT_NEAR(half[0], (120 * 123 + beneath(15)[0] * 132) / 255, 2) << left;
        EXPECT_NEAR(half[2], (128 * 123 + beneath(15)[2] * 132) / 255, 2) << left;
    }
}

TEST_F(ImageTest, EmptyImageLogsWhenDrawnAndResized) {
    ofImage image;
    OutputCapture capture;
    const ofImage copy(image);
    const std::string afterCopy = capture.outText() + capture.errText();
    image.draw(0, 0);
    const std::string afterDraw = capture.outText();
    image.resize(50, 50);
    capture.stop();
    EXPECT_EQ(afterCopy, "");
    EXPECT_EQ(afterDraw, "[warning] ofGLRenderer: drawing an unallocated texture\n");
    EXPECT_EQ(capture.errText(), resizeFailure);
    EXPECT_FALSE(image.isAllocated());
    EXPECT_FALSE(copy.isAllocated());
    EXPECT_EQ(window->pixel(0, 0), background);
}

TEST_F(ImageTest, CopyDrawsTheSamePictureAfterTheSourceIsGone) {
    placeAsSprite("rgb-50x50.png");
    std::optional<ofImage> source(std::in_place);
    ASSERT_TRUE(source->load("img.jpg"));
    source->draw(0, 0);
    const std::vector<unsigned char> expected = window->region(0, 0, 50, 50);
    const ofImage copy(*source);
    source.reset();
    window->beginFrame();
    copy.draw(0, 0);
    EXPECT_EQ(window->region(0, 0, 50, 50), expected);
}

TEST_F(ImageTest, ImagesOutliveTheContextTheyWereDrawnOn) {
    placeAsSprite("rgb-50x50.png");
    std::optional<ofImage> image(std::in_place);
    std::optional<ofImage> copy;
    {
        TestWindow shortLived;
        ASSERT_TRUE(shortLived.ready);
        shortLived.beginFrame();
        ASSERT_TRUE(image->load("img.jpg"));
        image->draw(0, 0);
        copy.emplace(*image);
        copy->draw(60, 0);
        ASSERT_TRUE(copy->getTexture().isAllocated());
    }
    image.reset();  // its texture went with the window
    // A surviving copy draws again on another context.
    window->beginFrame();
    copy->draw(5, 5);
    EXPECT_EQ(window->pixel(5, 5), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(window->pixel(54, 54), (std::array<int, 3>{255, 255, 255}));
}

// A resize right after a load scales straight from the decoded picture; one after the pixels were
// read scales from the pixels. Both give the same sprite, byte for byte.
TEST_F(ImageTest, ResizeGivesTheSamePixelsWhetherThePixelsWereReadFirstOrNot) {
    for (const char* fixture : {"baseline.jpg", "grey.jpg", "rgba.png", "palette-trns.png", "cmyk.jpg"}) {
        fs::remove(dataFolder / "img.jpg");
        placeAsSprite(fixture);
        ofImage straight;
        ASSERT_TRUE(straight.load("img.jpg"));
        straight.resize(50, 50);
        ofImage readFirst;
        ASSERT_TRUE(readFirst.load("img.jpg"));
        ASSERT_TRUE(readFirst.getPixels().isAllocated());
        readFirst.resize(50, 50);
        ASSERT_EQ(straight.getPixels().getNumChannels(), readFirst.getPixels().getNumChannels()) << fixture;
        const unsigned char* a = straight.getPixels().getData();
        EXPECT_TRUE(std::equal(a, a + straight.getPixels().size(), readFirst.getPixels().getData())) << fixture;
    }
}

// A copy taken right after a load, before any pixel was read, is a picture of its own.
TEST_F(ImageTest, CopyTakenRightAfterLoadingDrawsAfterTheSourceIsGone) {
    placeAsSprite("rgb-50x50.png");
    std::optional<ofImage> source(std::in_place);
    ASSERT_TRUE(source->load("img.jpg"));
    ofImage copy(*source);
    ofImage assigned;
    assigned = *source;
    source->resize(10, 10);
    EXPECT_EQ(source->getWidth(), 10);
    source.reset();
    EXPECT_EQ(copy.getWidth(), 50);
    EXPECT_EQ(assigned.getHeight(), 50);
    copy.draw(0, 0);
    assigned.draw(60, 0);
    EXPECT_EQ(window->pixel(0, 0), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(window->pixel(49, 49), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(window->pixel(60 + 49, 0), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(window->pixel(60, 49), (std::array<int, 3>{0, 0, 255}));
}


// Within one pass of the frame loop the same unchanged file is decoded once; these show that the
// reuse never hands out a picture the file no longer holds, and that it is confined to the pass.
class ImageReuseTest : public ImageTest {
protected:
    fs::path sprite() const { return dataFolder / "img.jpg"; }

    static ofPixels loaded(int width = 50, int height = 50) {
        ofImage image;
        image.load("img.jpg");
        image.resize(width, height);
        return image.getPixels();
    }

    // The same path, size and modification time, other bytes: what the file's stamp cannot tell.
    void overwriteKeepingTheStamp(const std::string& fixture) {
        const auto modified = fs::last_write_time(sprite());
        const fs::path replacement = fs::path(FIXTURES_DIR) / fixture;
        ASSERT_EQ(fs::file_size(replacement), fs::file_size(sprite()));
        std::ofstream(sprite(), std::ios::binary | std::ios::in | std::ios::out) << std::ifstream(replacement, std::ios::binary).rdbuf();
        fs::last_write_time(sprite(), modified);
    }

    static std::uint64_t digestOfLoad(int width = 50, int height = 50) { return digestOf(loaded(width, height)); }
};

TEST_F(ImageReuseTest, OnlyWithinAPassIsAnUnchangedFileDecodedOnce) {
    placeAsSprite("picture.bmp");
    const std::uint64_t original = digestOfLoad();
    {
        const ofPictureCache::Pass pass;
        EXPECT_EQ(digestOfLoad(), original);
        // Garbage behind the same stamp: the pass still has the picture it decoded.
        std::vector<char> zeros(fs::file_size(sprite()), 0);
        const auto modified = fs::last_write_time(sprite());
        std::ofstream(sprite(), std::ios::binary | std::ios::in | std::ios::out).write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        fs::last_write_time(sprite(), modified);
        EXPECT_EQ(digestOfLoad(), original);
    }
    OutputCapture capture;
    ofImage image;
    EXPECT_FALSE(image.load("img.jpg")) << "outside a pass every load decodes afresh";
}

TEST_F(ImageReuseTest, AChangedOrReplacedFileIsDecodedAfresh) {
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const std::vector<Change> changes = {
        {"replaced by another file", [this] {
             fs::remove(sprite());
             placeAsSprite("rgba.png");
         }},
        {"same size, rewritten in place and touched", [this] {
             const auto modified = fs::last_write_time(sprite());
             overwriteKeepingTheStamp("zero-alpha.bmp");
             fs::last_write_time(sprite(), modified + std::chrono::seconds(1));
         }},
        {"a failed load, then a picture", [this] {
             fs::remove(sprite());
             placeAsSprite("random.bin");
             OutputCapture capture;
             EXPECT_TRUE(loaded().size() == 0);
             fs::remove(sprite());
             placeAsSprite("rgba.png");
         }},
    };
    for (const Change& change : changes) {
        fs::remove(sprite());
        placeAsSprite("alpha.bmp");
        const ofPictureCache::Pass pass;
        const std::uint64_t before = digestOfLoad();
        change.apply();
        const ofPixels after = loaded();
        ASSERT_EQ(after.getWidth(), 50) << change.name;
        EXPECT_NE(digestOf(after), before) << change.name;
    }
}

// Images resized alike in a pass, and their copies (the game keeps copies of its zombies), draw
// through one texture, and none takes it from the others: it outlives the image that made it, and
// an image given other pixels gets a texture of its own.
TEST_F(ImageReuseTest, ImagesResizedAlikeShareATextureNoneCanTakeFromTheOthers) {
    placeAsSprite("rgb-50x50.png");
    std::optional<ofImage> first(std::in_place);
    std::vector<ofImage> copies(2);
    {
        const ofPictureCache::Pass pass;
        for (ofImage* image : {&*first, &copies[0], &copies[1]}) {
            ASSERT_TRUE(image->load("img.jpg"));
            image->resize(25, 25);
        }
    }
    ofImage second(copies[0]);
    ofImage third;
    third = copies[1];
    copies.clear();
    first->draw(0, 0);
    second.draw(30, 0);
    third.draw(60, 0);
    const unsigned shared = first->getTexture().getTextureId();
    EXPECT_EQ(second.getTexture().getTextureId(), shared);
    EXPECT_EQ(third.getTexture().getTextureId(), shared);
    first.reset();
    third.resize(10, 10);
    window->beginFrame();
    second.draw(0, 0);
    third.draw(30, 0);
    EXPECT_NE(third.getTexture().getTextureId(), second.getTexture().getTextureId());
    for (const auto& [image, left, size] : {std::tuple{&second, 0, 25}, std::tuple{&third, 30, 10}}) {
        const std::vector<unsigned char> shown = window->region(left, 0, size, size);
        for (int row = 0; row < size; ++row) {
            for (int column = 0; column < size; ++column) {
                const unsigned char* pixel = &shown[(row * size + column) * 3];
                ASSERT_EQ(std::vector<int>(pixel, pixel + 3), pixelAt(image->getPixels(), column, row))
                    << "window pixel (" << left + column << ", " << row << ")";
            }
        }
    }
    EXPECT_EQ(window->pixel(45, 5), background);
}

TEST_F(ImageReuseTest, EachSizeIsResizedFromThePictureItself) {
    placeAsSprite("rgb-100x25.png");
    const std::uint64_t fifty = digestOfLoad(50, 50);
    const std::uint64_t twenty = digestOfLoad(20, 30);
    const ofPictureCache::Pass pass;
    EXPECT_EQ(digestOfLoad(50, 50), fifty);
    const ofPixels other = loaded(20, 30);
    EXPECT_EQ(other.getWidth(), 20);
    EXPECT_EQ(other.getHeight(), 30);
    EXPECT_EQ(digestOf(other), twenty);
    EXPECT_EQ(digestOfLoad(50, 50), fifty);
}

}  // namespace
