// What the decoder's readers beside FreeImage (ofHeifReader, ofJxlReader) have in common: the
// size their header declares, read as they are made, and the match of a file's extension. Run in
// the decoder; the extension match in the game too, which picks a reader by name.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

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

    // Whether the file name ends in one of the extensions (".heic"), in upper or lower case.
    static bool hasExtension(const std::string& fileName, std::initializer_list<const char*> extensions);

private:
    std::uint64_t declaredWidth = 0;
    std::uint64_t declaredHeight = 0;
};
