// The size and extension checks shared by the decoder's HEIF and JPEG XL readers; run in the
// decoder, hasExtension in the game too.
#include "ofPictureReader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

void ofPictureReader::declareSize(std::uint64_t width, std::uint64_t height) {
    if (width > 0 && height > 0) {
        declaredWidth = width;
        declaredHeight = height;
    }
}

bool ofPictureReader::hasExtension(const std::string& fileName, std::initializer_list<const char*> extensions) {
    const auto lowerCase = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::any_of(extensions.begin(), extensions.end(), [&](const char* extension) {
        const std::size_t length = std::strlen(extension);
        return fileName.size() >= length &&
               std::equal(fileName.end() - static_cast<std::ptrdiff_t>(length), fileName.end(), extension,
                          [&](char a, char b) { return lowerCase(a) == b; });
    });
}
