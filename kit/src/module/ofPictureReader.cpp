// The size check shared by the decoder's HEIF and JPEG XL readers; run in the decoder.
#include "module/ofPictureReader.h"

void ofPictureReader::declareSize(std::uint64_t width, std::uint64_t height) {
    if (width > 0 && height > 0) {
        declaredWidth = width;
        declaredHeight = height;
    }
}
