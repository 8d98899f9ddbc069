// The decoders' libraries module's one entry point (ofDecoderLibraries): libheif's set-up, the
// filters' compiler, and the HEIF and JPEG XL readers behind one table. Run by the zygote and the
// decoders. The module holds its own copies of the kit code it needs (the readers, ofPixels), so
// that it calls nothing of the program's.
#include "module/ofDecoderLibraries.h"

#include "module/ofDecoderFilters.h"
#include "module/ofHeifReader.h"
#include "module/ofJxlReader.h"
#include "decoder/ofPictureReaders.h"
#include "ofPixels.h"

#include <memory>

namespace {

// The reader behind the table's plain pointer: one of the two. No virtual calls, which the
// undefined-behaviour checks of a sanitized build could not verify inside a locked-down decoder.
struct OpenReader {
    std::unique_ptr<ofHeifReader> heif;
    std::unique_ptr<ofJxlReader> jxl;

    const ofPictureReader& reader() const {
        return heif ? static_cast<const ofPictureReader&>(*heif) : static_cast<const ofPictureReader&>(*jxl);
    }
    bool decode(ofPixels& picture) { return heif ? heif->decode(picture) : jxl->decode(picture); }
};

bool prepare() {
    ofHeifReader::prepare();
    return true;
}

std::uint32_t readerByContent(const unsigned char* bytes, std::size_t length) {
    if (ofHeifReader::recognises(bytes, length)) {
        return ofPictureReaders::heifReader;
    }
    return ofJxlReader::recognises(bytes, length) ? ofPictureReaders::jxlReader : ofPictureReaders::noReader;
}

// The reader goes to the caller through a plain pointer, until closeReader takes it back.
void* openReader(std::uint32_t kind, const unsigned char* bytes, std::size_t length, std::uint64_t* width,
                 std::uint64_t* height) {
    auto open = std::make_unique<OpenReader>();
    if (kind == ofPictureReaders::heifReader) {
        open->heif = std::make_unique<ofHeifReader>(bytes, length);
    } else if (kind == ofPictureReaders::jxlReader) {
        open->jxl = std::make_unique<ofJxlReader>(bytes, length);
    } else {
        return nullptr;
    }
    *width = open->reader().width();
    *height = open->reader().height();
    return open.release();
}

bool decode(void* reader, ofPixels* picture) { return static_cast<OpenReader*>(reader)->decode(*picture); }

void closeReader(void* reader) { std::unique_ptr<OpenReader>{static_cast<OpenReader*>(reader)}; }

const ofDecoderLibraries table{
    ofDecoderLibrariesLayout, &prepare, &ofCompileDecoderFilter, &readerByContent, &openReader, &decode, &closeReader,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ofDecoderLibraries* ofDecoderLibrariesEntry() { return &table; }
