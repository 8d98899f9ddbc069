// Writes the fuzz seeds of every format FreeImage can write, in every depth and pixel type its
// writer takes and with its writer's main options, from one small picture that carries metadata
// (a comment, IPTC, XMP, EXIF and an ICC profile), so that the readers and the metadata parsers
// behind them start from real files:
//
//   freeimage-seeds FOLDER
//
// The formats FreeImage only reads are made by scripts/make-freeimage-seeds.sh.
#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

constexpr int width = 32;
constexpr int height = 32;

void setTag(FIBITMAP* bitmap, FREE_IMAGE_MDMODEL model, const char* key, FREE_IMAGE_MDTYPE type,
            const void* value, DWORD count, DWORD length, WORD id = 0) {
    FITAG* tag = FreeImage_CreateTag();
    FreeImage_SetTagKey(tag, key);
    FreeImage_SetTagID(tag, id);
    FreeImage_SetTagType(tag, type);
    FreeImage_SetTagCount(tag, count);
    FreeImage_SetTagLength(tag, length);
    FreeImage_SetTagValue(tag, value);
    FreeImage_SetMetadata(model, bitmap, key, tag);
    FreeImage_DeleteTag(tag);
}

void setText(FIBITMAP* bitmap, FREE_IMAGE_MDMODEL model, const char* key, const std::string& text, WORD id = 0) {
    setTag(bitmap, model, key, FIDT_ASCII, text.c_str(), static_cast<DWORD>(text.size() + 1),
           static_cast<DWORD>(text.size() + 1), id);
}

// A little-endian EXIF block as JPEG's APP1 carries it: an IFD0 with the orientation, a maker's
// name and a pointer to an EXIF IFD holding the date taken.
std::vector<BYTE> exifBlock() {
    std::vector<BYTE> block = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto word = [&block](unsigned value) {
        block.push_back(static_cast<BYTE>(value));
        block.push_back(static_cast<BYTE>(value >> 8));
    };
    const auto dword = [&](unsigned value) {
        word(value & 0xFFFF);
        word(value >> 16);
    };
    const auto entry = [&](unsigned tag, unsigned type, unsigned count, unsigned value) {
        word(tag);
        word(type);
        dword(count);
        dword(value);
    };
    const char maker[] = "Zombie Camera";  // 14 bytes with its end
    const char date[] = "2026:01:02 03:04:05";  // 20 bytes
    // IFD0 at 8: 3 entries (2 + 36 + 4 bytes), then the maker's name at 50 and the EXIF IFD at 64.
    word(3);
    entry(0x010F, 2, sizeof maker, 50);
    entry(0x0112, 3, 1, 1);
    entry(0x8769, 4, 1, 64);
    dword(0);
    block.insert(block.end(), maker, maker + sizeof maker);
    word(1);
    entry(0x9003, 2, sizeof date, 82);
    dword(0);
    block.insert(block.end(), date, date + sizeof date);
    return block;
}

void addMetadata(FIBITMAP* bitmap) {
    setText(bitmap, FIMD_COMMENTS, "Comment", "a zombie");
    setText(bitmap, FIMD_IPTC, "ObjectName", "zombie", 0x0205);
    setText(bitmap, FIMD_IPTC, "Keywords", "sprite;seed", 0x0219);
    setText(bitmap, FIMD_XMP, "XMLPacket",
            "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
            "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta><?xpacket end='w'?>");
    const std::vector<BYTE> exif = exifBlock();
    setTag(bitmap, FIMD_EXIF_RAW, "ExifRaw", FIDT_BYTE, exif.data(), static_cast<DWORD>(exif.size()),
           static_cast<DWORD>(exif.size()));
    // A header-only RGB display profile, valid enough for libpng to embed it.
    if (FreeImage_GetColorType(bitmap) == FIC_RGB || FreeImage_GetColorType(bitmap) == FIC_RGBALPHA) {
        std::vector<BYTE> icc(132, 0);
        icc[3] = 132;
        icc[8] = 2;
        icc[9] = 0x10;
        std::memcpy(&icc[12], "mntrRGB XYZ ", 12);
        std::memcpy(&icc[36], "acsp", 4);
        const BYTE d50[] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
        std::memcpy(&icc[68], d50, sizeof d50);
        FreeImage_CreateICCProfile(bitmap, icc.data(), static_cast<long>(icc.size()));
    }
}

// Colour that differs from pixel to pixel, in every channel.
Bitmap truecolour(unsigned bitsPerPixel) {
    Bitmap bitmap(FreeImage_Allocate(width, height, static_cast<int>(bitsPerPixel)));
    const unsigned channels = bitsPerPixel / 8;
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap.get(), y);
        for (int x = 0; x < width; ++x) {
            BYTE* pixel = row + x * channels;
            pixel[FI_RGBA_RED] = static_cast<BYTE>(8 * x);
            pixel[FI_RGBA_GREEN] = static_cast<BYTE>(8 * y);
            pixel[FI_RGBA_BLUE] = static_cast<BYTE>(4 * (x + y));
            if (channels == 4) {
                pixel[FI_RGBA_ALPHA] = static_cast<BYTE>(255 - 8 * x);
            }
        }
    }
    return bitmap;
}

Bitmap picture(FREE_IMAGE_TYPE type, unsigned bitsPerPixel) {
    Bitmap rgba = truecolour(32);
    Bitmap bitmap;
    if (type == FIT_BITMAP) {
        switch (bitsPerPixel) {
        case 32: bitmap = std::move(rgba); break;
        case 24: bitmap.reset(FreeImage_ConvertTo24Bits(rgba.get())); break;
        case 16: bitmap.reset(FreeImage_ConvertTo16Bits565(rgba.get())); break;
        case 8: {
            Bitmap rgb(FreeImage_ConvertTo24Bits(rgba.get()));
            bitmap.reset(FreeImage_ColorQuantizeEx(rgb.get(), FIQ_WUQUANT, 16));
            if (bitmap) {
                BYTE transparency[16];
                std::memset(transparency, 255, sizeof transparency);
                transparency[0] = 0;
                FreeImage_SetTransparencyTable(bitmap.get(), transparency, 16);
            }
            break;
        }
        case 4: bitmap.reset(FreeImage_ConvertTo4Bits(rgba.get())); break;
        case 1: bitmap.reset(FreeImage_Threshold(rgba.get(), 100)); break;
        default: return nullptr;
        }
    } else {
        bitmap.reset(FreeImage_ConvertToType(rgba.get(), type, TRUE));
    }
    return bitmap;
}

struct PixelKind {
    FREE_IMAGE_TYPE type;
    unsigned bitsPerPixel;
    const char* name;
};

const PixelKind pixelKinds[] = {
    {FIT_BITMAP, 1, "1bit"},  {FIT_BITMAP, 4, "4bit"},     {FIT_BITMAP, 8, "8bit"},
    {FIT_BITMAP, 16, "16bit"}, {FIT_BITMAP, 24, "24bit"},  {FIT_BITMAP, 32, "32bit"},
    {FIT_UINT16, 16, "uint16"}, {FIT_FLOAT, 32, "float"},  {FIT_RGB16, 48, "rgb16"},
    {FIT_RGBA16, 64, "rgba16"}, {FIT_RGBF, 96, "rgbf"},    {FIT_RGBAF, 128, "rgbaf"},
};

struct WriterOption {
    FREE_IMAGE_FORMAT format;
    int flags;
    const char* name;
};

// Beside each writer's default, the options that make its reader take another path.
const WriterOption writerOptions[] = {
    {FIF_BMP, BMP_SAVE_RLE, "rle"},
    {FIF_JPEG, JPEG_PROGRESSIVE | JPEG_QUALITYNORMAL, "progressive"},
    {FIF_JPEG, JPEG_SUBSAMPLING_444 | JPEG_OPTIMIZE, "444"},
    {FIF_PNG, PNG_INTERLACED | PNG_Z_BEST_COMPRESSION, "interlaced"},
    {FIF_TARGA, TARGA_SAVE_RLE, "rle"},
    {FIF_TIFF, TIFF_LZW, "lzw"},
    {FIF_TIFF, TIFF_DEFLATE, "deflate"},
    {FIF_TIFF, TIFF_PACKBITS, "packbits"},
    {FIF_TIFF, TIFF_JPEG, "jpeg"},
    {FIF_TIFF, TIFF_CCITTFAX3, "fax3"},
    {FIF_TIFF, TIFF_CCITTFAX4, "fax4"},
    {FIF_TIFF, TIFF_CMYK, "cmyk"},
    {FIF_TIFF, TIFF_LOGLUV, "logluv"},
    {FIF_EXR, EXR_NONE, "none"},
    {FIF_EXR, EXR_PIZ, "piz"},
    {FIF_EXR, EXR_PXR24, "pxr24"},
    {FIF_EXR, EXR_B44, "b44"},
    {FIF_EXR, EXR_LC, "lc"},
    {FIF_EXR, EXR_FLOAT, "float"},
    {FIF_J2K, 1, "lossless"},
    {FIF_JP2, 1, "lossless"},
    {FIF_WEBP, WEBP_LOSSLESS, "lossless"},
    {FIF_JXR, JXR_LOSSLESS, "lossless"},
    {FIF_JXR, JXR_PROGRESSIVE, "progressive"},
    {FIF_PBM, PNM_SAVE_ASCII, "ascii"},
    {FIF_PGM, PNM_SAVE_ASCII, "ascii"},
    {FIF_PPM, PNM_SAVE_ASCII, "ascii"},
};

std::string extension(FREE_IMAGE_FORMAT format) {
    const std::string list = FreeImage_GetFIFExtensionList(format);
    return list.substr(0, list.find(','));
}

// Some of FreeImage's writers corrupt memory themselves (the PSD writer on 1- and 4-bit pictures),
// so each file is written by a child process: one that fails or crashes writes no seed.
bool save(FREE_IMAGE_FORMAT format, FIBITMAP* bitmap, int flags, const std::string& folder,
          const std::string& kind, const std::string& option) {
    const std::string path = folder + "/" + FreeImage_GetFormatFromFIF(format) + "-" + kind +
                             (option.empty() ? "" : "-" + option) + "." + extension(format);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDERR_FILENO);
        const bool saved = FreeImage_Save(format, bitmap, path.c_str(), flags);
        std::fflush(nullptr);
        _exit(saved ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::remove(path.c_str());
        if (child > 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 1)) {
            std::printf("freeimage-seeds: the writer failed on %s\n", path.c_str());
        }
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    FreeImage_Initialise(FALSE);
    int written = 0;
    for (const PixelKind& kind : pixelKinds) {
        const Bitmap plain = picture(kind.type, kind.bitsPerPixel);
        if (!plain) {
            continue;
        }
        const Bitmap bitmap(FreeImage_Clone(plain.get()));
        addMetadata(bitmap.get());
        for (int index = 0; index < FreeImage_GetFIFCount(); ++index) {
            const auto format = static_cast<FREE_IMAGE_FORMAT>(index);
            if (!FreeImage_FIFSupportsWriting(format) || !FreeImage_FIFSupportsExportType(format, kind.type) ||
                (kind.type == FIT_BITMAP && !FreeImage_FIFSupportsExportBPP(format, static_cast<int>(kind.bitsPerPixel)))) {
                continue;
            }
            // Some writers (PSD, JPEG XR) give up on metadata they cannot store.
            if (save(format, bitmap.get(), 0, folder, kind.name, "")) {
                ++written;
            } else if (save(format, plain.get(), 0, folder, kind.name, "plain")) {
                ++written;
            } else {
                continue;
            }
            for (const WriterOption& option : writerOptions) {
                if (option.format == format) {
                    written += save(format, bitmap.get(), option.flags, folder, kind.name, option.name);
                }
            }
        }
    }
    FreeImage_DeInitialise();
    std::printf("freeimage-seeds: %d files in %s\n", written, folder.c_str());
    return written > 0 ? 0 : 1;
}
