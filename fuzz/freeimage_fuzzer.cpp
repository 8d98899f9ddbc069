// Fuzzes FreeImage's decoding alone, from memory, as the kit drives it: the format found by
// content (a file the game loads is named img.jpg, so what FreeImage does not recognise is tried
// as a JPEG), the header alone where the format can read it, the whole picture, then the
// conversion to an 8-bit picture in grey, RGB or RGBA. Meant for a FreeImage built with the
// sanitizers and coverage (scripts/fuzz.sh --freeimage), so that its faults show.
#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct MemoryDeleter {
    void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};
struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Memory = std::unique_ptr<FIMEMORY, MemoryDeleter>;
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// The kit's own limits: beyond them a picture is refused after its header, before its pixels.
constexpr std::uint64_t maxPixels = std::uint64_t{1} << 28;
constexpr std::uint64_t maxDecodedBytes = std::uint64_t{1} << 30;

void ignoreMessage(FREE_IMAGE_FORMAT, const char*) {}

// With FREEIMAGE_FUZZ_SHOW_FORMAT set, each input's format is written to standard error before it
// is decoded, so that a replayed finding names the reader it reaches.
bool showFormat = false;

bool sizeAcceptable(FIBITMAP* bitmap) {
    const std::uint64_t width = FreeImage_GetWidth(bitmap);
    const std::uint64_t height = FreeImage_GetHeight(bitmap);
    return width > 0 && height > 0 && width * height <= maxPixels &&
           std::uint64_t{FreeImage_GetPitch(bitmap)} * height <= maxDecodedBytes;
}

Bitmap toEightBits(FIBITMAP* source) {
    switch (FreeImage_GetImageType(source)) {
    case FIT_BITMAP: break;
    case FIT_RGB16:
    case FIT_RGBF: {
        Bitmap converted(FreeImage_ConvertTo24Bits(source));
        return converted ? std::move(converted) : Bitmap(FreeImage_ToneMapping(source, FITMO_DRAGO03, 0, 0));
    }
    case FIT_RGBA16:
    case FIT_RGBAF: return Bitmap(FreeImage_ConvertTo32Bits(source));
    default: return Bitmap(FreeImage_ConvertToStandardType(source, TRUE));
    }
    const unsigned bitsPerPixel = FreeImage_GetBPP(source);
    if (bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32) {
        return nullptr;  // already one of the kit's layouts
    }
    if (FreeImage_IsTransparent(source)) {
        return Bitmap(FreeImage_ConvertTo32Bits(source));
    }
    const FREE_IMAGE_COLOR_TYPE colorType = FreeImage_GetColorType(source);
    if (colorType == FIC_MINISBLACK || colorType == FIC_MINISWHITE) {
        return Bitmap(FreeImage_ConvertToGreyscale(source));
    }
    return Bitmap(FreeImage_ConvertTo24Bits(source));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    FreeImage_Initialise(FALSE);
    FreeImage_SetOutputMessage(ignoreMessage);
    showFormat = std::getenv("FREEIMAGE_FUZZ_SHOW_FORMAT") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // FreeImage only reads the memory, but takes it as writable.
    const Memory memory(FreeImage_OpenMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size)));
    if (!memory) {
        return 0;
    }
    FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(memory.get(), static_cast<int>(size));
    if (format == FIF_UNKNOWN) {
        format = FIF_JPEG;
    }
    if (showFormat) {
        std::fprintf(stderr, "format: %s\n", FreeImage_GetFormatFromFIF(format));
    }
    if (!FreeImage_FIFSupportsReading(format)) {
        return 0;
    }
    if (FreeImage_FIFSupportsNoPixels(format)) {
        FreeImage_SeekMemory(memory.get(), 0, SEEK_SET);
        const Bitmap header(FreeImage_LoadFromMemory(format, memory.get(), FIF_LOAD_NOPIXELS));
        if (!header || !sizeAcceptable(header.get())) {
            return 0;
        }
    }
    FreeImage_SeekMemory(memory.get(), 0, SEEK_SET);
    const Bitmap bitmap(FreeImage_LoadFromMemory(format, memory.get(), 0));
    if (!bitmap || !FreeImage_HasPixels(bitmap.get()) || !sizeAcceptable(bitmap.get())) {
        return 0;
    }
    const Bitmap converted = toEightBits(bitmap.get());
    (void)converted;
    return 0;
}
