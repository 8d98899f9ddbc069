// Fuzzes the kit's HEIF reader (picture_reader_fuzzing.h): libheif's reading of the boxes, the size
// check, and the decode of the primary picture through the kit's HEVC codec or libheif's AV1
// codecs, to 8-bit RGB or RGBA.
#include "ofHeifReader.h"
#include "picture_reader_fuzzing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    ofHeifReader::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzPictureReader<ofHeifReader>(data, size);
}
