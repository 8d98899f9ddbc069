// Fuzzes the kit's HEIF reader (picture_reader_fuzzing.h): libheif's reading of the boxes, the size
// check, and the decode of the primary picture through the kit's HEVC codec or libheif's AV1
// codecs, to 8-bit RGB or RGBA.
#include "module/ofHeifReader.h"
#include "picture_reader_fuzzing.h"

#include <cstddef>
#include <cstdint>

// libheif's AV1 codec leaks 40 bytes of dav1d's on a coded picture that dav1d refuses
// (fault-avif-leak.avif), a leak of the system's libraries, not of the reader, which mutations of
// any AVIF soon find again: it would end every run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    ofHeifReader::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzPictureReader<ofHeifReader>(data, size);
}
