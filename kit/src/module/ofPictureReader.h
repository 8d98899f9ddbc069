// What the decoder's readers beside FreeImage (ofHeifReader, ofJxlReader) have in common: the
// size their header declares, read as they are made. Run in the decoder, in the decoders'
// libraries module.
#pragma once

#include <cstdint>

class ofPictureReader {
public:
    ofPictureReader(const ofPictureReader&) = delete;
    ofPictureReader& operator=(const ofPictureReader&) = delete;

    // The picture's size as it will be decoded; 0 x 0 when the header could not be read.
    std::uint64_t width() const { return declaredWidth; }
    std::uint64_t height() const { return declaredHeight; }

protected:
    ofPictureReader() = default;
    ~ofPictureReader() = default;

    // A header that gives either side as 0 declares no size at all.
    void declareSize(std::uint64_t width, std::uint64_t height);

private:
    std::uint64_t declaredWidth = 0;
    std::uint64_t declaredHeight = 0;
};
