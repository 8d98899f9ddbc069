// The decoders' libraries module's one entry point (ofDecoderLibraries): libheif's set-up, the
// filters' compiler, and the HEIF and JPEG XL readers behind one table. Run by the zygote and the
// decoders. The module holds its own copies of the kit code it needs (the readers, ofPixels), so
// that it calls nothing of the program's.
#include "ofDecoderLibraries.h"

#include "ofDecoderFilters.h"
#include "ofHeifReader.h"
#include "ofJxlReader.h"
#include "ofPictureReaders.h"
#include "ofPixels.h"

#include <memory>

namespace {

class AnyReader {
public:
    virtual ~AnyReader() = default;
    virtual std::uint64_t width() const = 0;
    virtual std::uint64_t height() const = 0;
    virtual bool decode(ofPixels& picture) = 0;
};

template <class Reader>
class ReaderOf : public AnyReader {
public:
    ReaderOf(const unsigned char* bytes, std::size_t length) : reader(bytes, length) {}
    std::uint64_t width() const override { return reader.width(); }
    std::uint64_t height() const override { return reader.height(); }
    bool decode(ofPixels& picture) override { return reader.decode(picture); }

private:
    Reader reader;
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
    std::unique_ptr<AnyReader> reader;
    if (kind == ofPictureReaders::heifReader) {
        reader = std::make_unique<ReaderOf<ofHeifReader>>(bytes, length);
    } else if (kind == ofPictureReaders::jxlReader) {
        reader = std::make_unique<ReaderOf<ofJxlReader>>(bytes, length);
    } else {
        return nullptr;
    }
    *width = reader->width();
    *height = reader->height();
    return reader.release();
}

bool decode(void* reader, ofPixels* picture) { return static_cast<AnyReader*>(reader)->decode(*picture); }

void closeReader(void* reader) { std::unique_ptr<AnyReader>{static_cast<AnyReader*>(reader)}; }

const ofDecoderLibraries table{
    ofDecoderLibrariesLayout, &prepare, &ofCompileDecoderFilter, &readerByContent, &openReader, &decode, &closeReader,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ofDecoderLibraries* ofDecoderLibrariesEntry() { return &table; }
