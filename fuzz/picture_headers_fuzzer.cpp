// Fuzz target for the kit's own bounded readers of picture files, which run in the decoder before
// any decoder library: every header reader (the orientations of JPEG, TIFF, PNG and WebP among
// them), the JPEG walk, the BMP header rewrite and the spliced stream, on any bytes. Run in the
// fuzzer's own process by scripts/fuzz.sh --headers.
#include "decoder/headers/ofBmpInfoHeader.h"
#include "decoder/headers/ofJpegSegments.h"
#include "decoder/headers/ofPictureHeaders.h"
#include "decoder/headers/ofSplicedBytes.h"
#include "wire/ofPictureLimits.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's length, so that AddressSanitizer sees any read past its end.
    const std::vector<unsigned char> bytes(data, data + size);
    const ofPictureBytes file{bytes.data(), bytes.size()};
    for (int format = 0; format <= static_cast<int>(ofPictureFormat::pict); ++format) {
        ofPictureHeader header;
        if (ofReadPictureHeader(static_cast<ofPictureFormat>(format), file, header)) {
            check(ofPictureSizeAcceptable(header.width, header.height));
            check(header.orientation >= 1 && header.orientation <= 8);
        }
    }
    ofIcoHasMask(file);
    ofLooksLikeWbmp(file);
    const int webpOrientation = ofWebpOrientation(file);
    check(webpOrientation >= 1 && webpOrientation <= 8);

    ofSplicedBytes jpeg;
    for (const ofByteRange& range : ofJpegPixelRanges(file)) {
        check(range.offset <= size && range.length <= size - range.offset);
        jpeg.append(bytes.data() + range.offset, range.length);
    }
    std::vector<unsigned char> buffer(jpeg.size() + 1);
    check(jpeg.read(buffer.data(), buffer.size()) == jpeg.size());

    ofBmpWithInfoHeader bmp;
    if (ofBmpAsInfoHeader(file, bmp)) {
        check(bmp.rowsOffset <= size && bmp.head.size() >= 14 + 40);
        ofSplicedBytes rewritten;
        rewritten.appendCopy(bmp.head);
        rewritten.append(bytes.data() + bmp.rowsOffset, size - bmp.rowsOffset);
        check(rewritten.seek(-1, SEEK_END) == 0 || rewritten.size() == 0);
    }
    return 0;
}
