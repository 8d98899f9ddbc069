// Bytes read as one file that are made of pieces (decoder process): spans of the mapped picture
// file, and bytes the decoder made in their place (a JPEG without its metadata, a BMP with the
// header FreeImage reads), so that no piece of the file needs copying.
#pragma once

#include <cstddef>
#include <vector>

class ofSplicedBytes {
public:
    // A span that must outlive the stream.
    void append(const unsigned char* data, std::size_t size);
    // Bytes the stream keeps.
    void appendCopy(std::vector<unsigned char> bytes);

    std::size_t size() const { return total; }
    // As fread: the bytes read, fewer at the end.
    std::size_t read(void* buffer, std::size_t size);
    // As fseek: 0 on success; no place before the start or past the end.
    int seek(long offset, int origin);
    long tell() const { return static_cast<long>(position); }

private:
    struct Piece {
        const unsigned char* data;
        std::size_t size;
        std::size_t start;  // in the stream
    };
    std::vector<Piece> pieces;
    std::vector<std::vector<unsigned char>> copies;
    std::size_t total = 0;
    std::size_t position = 0;
    std::size_t current = 0;  // the piece the last read ended in
};
