// Fuzzes the kit's HEIF reader in this process, as the decoder process runs it: libheif's reading of
// the boxes, the size check, and the decode of the primary picture through the kit's HEVC codec or
// libheif's AV1 codecs, to 8-bit RGB or RGBA. Pictures larger than a few megapixels are only read
// up to their size: their decode is what the decoder's budget is for, and it would slow the run.
#include "ofHeifReader.h"
#include "ofPictureHeaders.h"
#include "ofPixels.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::uint64_t maxDecodedPixels = std::uint64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    ofHeifReader::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ofHeifReader reader(data, size);
    if (!ofPictureSizeAcceptable(reader.width(), reader.height()) ||
        reader.width() * reader.height() > maxDecodedPixels) {
        return 0;
    }
    ofPixels picture;
    if (reader.decode(picture) &&
        (static_cast<std::uint64_t>(picture.getWidth()) != reader.width() ||
         static_cast<std::uint64_t>(picture.getHeight()) != reader.height())) {
        std::abort();  // a decoded picture always has the size its header declared
    }
    return 0;
}
