// Fuzzes the kit's JPEG XL reader (picture_reader_fuzzing.h): libjxl's reading of the codestream's
// header, the size check, and the decode of the first frame, on one thread, to 8-bit grey, RGB or
// RGBA.
#include "module/ofJxlReader.h"
#include "picture_reader_fuzzing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzPictureReader<ofJxlReader>(data, size);
}
