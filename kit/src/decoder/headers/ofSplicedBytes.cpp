// A stream of pieces of bytes (decoder process).
#include "decoder/headers/ofSplicedBytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

// Each piece starts at the total before it, so the pieces cover the stream in order without gaps;
// empty ones are left out.
void ofSplicedBytes::append(const unsigned char* data, std::size_t size) {
    if (size > 0) {
        pieces.push_back({data, size, total});
        total += size;
    }
}

void ofSplicedBytes::appendCopy(std::vector<unsigned char> bytes) {
    copies.push_back(std::move(bytes));
    // The piece points into the vector's own heap buffer, which stays put when copies grows and
    // moves its vectors.
    append(copies.back().data(), copies.back().size());
}

std::size_t ofSplicedBytes::read(void* buffer, std::size_t size) {
    auto* target = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    // A seek leaves current as it was, so a position before that piece restarts the search, which
    // only walks forward.
    if (current >= pieces.size() || position < pieces[current].start) {
        current = 0;
    }
    while (done < size && position < total) {
        // With pieces of 10 and 5 bytes, position 10 moves on to the second, at offset 0 within
        // it.
        while (position >= pieces[current].start + pieces[current].size) {
            ++current;
        }
        const Piece& piece = pieces[current];
        const std::size_t within = position - piece.start;
        const std::size_t count = std::min(size - done, piece.size - within);
        std::memcpy(target + done, piece.data + within, count);
        done += count;
        position += count;
    }
    return done;
}

int ofSplicedBytes::seek(long offset, int origin) {
    long base = 0;
    if (origin == SEEK_CUR) {
        base = static_cast<long>(position);
    } else if (origin == SEEK_END) {
        base = static_cast<long>(total);
    } else if (origin != SEEK_SET) {
        return -1;
    }
    // A refused seek leaves the position unchanged; the end itself is allowed, and a read there
    // returns 0.
    if ((offset < 0 && -offset > base) || (offset > 0 && offset > static_cast<long>(total) - base)) {
        return -1;
    }
    position = static_cast<std::size_t>(base + offset);
    return 0;
}
