// Fuzzes the kit's JPEG XL reader in this process, as the decoder process runs it: libjxl's reading
// of the codestream's header, the size check, and the decode of the first frame, on one thread, to
// 8-bit grey, RGB or RGBA. Pictures larger than a few megapixels are only read
// up to their size: their decode is what the decoder's budget is for, and it would slow the run.
#include "ofJxlReader.h"
#include "ofPictureHeaders.h"
#include "ofPixels.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::uint64_t maxDecodedPixels = std::uint64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ofJxlReader reader(data, size);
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
