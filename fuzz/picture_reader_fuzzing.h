// What the fuzz targets of the decoder's HEIF and JPEG XL readers do with each input, in the
// fuzzer's own process, as the decoder process does: the reader's header read, the size check,
// and the decode. Pictures larger than a few megapixels are only read up to their size: their
// decode is what the decoder's budget is for, and it would slow the run.
#pragma once

#include "ofPixels.h"
#include "wire/ofPictureLimits.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

constexpr std::uint64_t fuzzedReaderMaxDecodedPixels = std::uint64_t{1} << 22;

template <class Reader>
int fuzzPictureReader(const std::uint8_t* data, std::size_t size) {
    Reader reader(data, size);
    if (!ofPictureSizeAcceptable(reader.width(), reader.height()) ||
        reader.width() * reader.height() > fuzzedReaderMaxDecodedPixels) {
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
