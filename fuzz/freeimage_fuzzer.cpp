// Fuzzes FreeImage's decoding alone, from memory, as the kit drives it: the format found by
// content (a file the game loads is named img.jpg, so what FreeImage does not recognise is tried
// as a JPEG), the header alone where the format can read it, the whole picture, then the kit's
// own conversion to an 8-bit picture in grey, RGB or RGBA (ofFreeImageLayout). Meant for a
// FreeImage built with the sanitizers and coverage (scripts/fuzz.sh --freeimage), so that its
// faults show.
#include "module/ofFreeImageLayout.h"
#include "wire/ofPictureLimits.h"

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

struct MemoryDeleter {
    void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};
using Memory = std::unique_ptr<FIMEMORY, MemoryDeleter>;
using ofFreeImage::Bitmap;

void ignoreMessage(FREE_IMAGE_FORMAT, const char*) {}

// With FREEIMAGE_FUZZ_SHOW_FORMAT set, each input's format is written to standard error before it
// is decoded, so that a replayed finding names the reader it reaches.
bool showFormat = false;

bool sizeAcceptable(FIBITMAP* bitmap) {
    const std::uint64_t width = FreeImage_GetWidth(bitmap);
    const std::uint64_t height = FreeImage_GetHeight(bitmap);
    // The kit's own limits: beyond them a picture is refused after its header, before its pixels.
    return width > 0 && height > 0 && width * height <= ofMaxPicturePixels &&
           std::uint64_t{FreeImage_GetPitch(bitmap)} * height <= ofMaxDecodedBytes;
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
    Bitmap bitmap(FreeImage_LoadFromMemory(format, memory.get(), 0));
    if (!bitmap || !FreeImage_HasPixels(bitmap.get()) || !sizeAcceptable(bitmap.get())) {
        return 0;
    }
    const Bitmap converted = ofFreeImage::toStandardLayout(std::move(bitmap));
    (void)converted;
    return 0;
}
