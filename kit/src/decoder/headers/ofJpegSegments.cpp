// The kit's bounded walk through a JPEG's segments (decoder process).
#include "decoder/headers/ofJpegSegments.h"

bool ofJpegIsFrameHeader(unsigned marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Succeeds only on reaching a start of scan, which is then the last segment; a damaged, cut or
// scanless file gives an empty list, never a partial one.
std::vector<ofJpegSegment> ofJpegSegmentsBeforeScan(ofPictureBytes file) {
    const unsigned char* data = file.data;
    const std::size_t size = file.size;
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        return {};
    }
    std::vector<ofJpegSegment> segments;
    std::size_t at = 2;
    while (true) {
        while (at < size && data[at] != 0xFF) {
            ++at;
        }
        // Extra FF bytes may pad a marker; stopping at the last one makes the segment's offset
        // point at the FF directly before its code.
        while (at + 1 < size && data[at + 1] == 0xFF) {
            ++at;
        }
        if (at + 1 >= size) {
            return {};
        }
        const unsigned marker = data[at + 1];
        const bool standalone = marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7);
        if (standalone) {
            segments.push_back({marker, at, 2});
            at += 2;
            continue;
        }
        // FF 00 outside the entropy-coded data is stray data too: libjpeg skips it, and so do
        // viewers (a segment whose length falls short of its data leaves such bytes behind).
        if (marker == 0x00) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || at + 4 > size) {
            return {};
        }
        // The stored length counts its own two bytes but not the marker's, hence the added 2: 00
        // 10 gives 18.
        const std::size_t length = 2 + ((std::size_t{data[at + 2]} << 8) | data[at + 3]);
        // Keeps each segment inside the file, and the step at the loop's end moving forward.
        if (length < 4 || length > size - at) {
            return {};
        }
        segments.push_back({marker, at, length});
        if (marker == 0xDA) {
            return segments;
        }
        at += length;
    }
}

std::vector<ofByteRange> ofJpegPixelRanges(ofPictureBytes file) {
    const std::vector<ofJpegSegment> segments = ofJpegSegmentsBeforeScan(file);
    if (segments.empty()) {
        return {};
    }
    // The walk starts after the opening FF D8, so those two bytes are put back by hand.
    std::vector<ofByteRange> ranges{{0, 2}};
    for (const ofJpegSegment& segment : segments) {
        const bool application = segment.marker >= 0xE0 && segment.marker <= 0xEF;
        // APP0 (JFIF) and APP14 (Adobe) stay because decoders use them to tell how the colours are
        // coded.
        const bool needed = segment.marker == 0xE0 || segment.marker == 0xEE;
        if ((application && !needed) || segment.marker == 0xFE) {
            continue;
        }
        if (segment.marker == 0xDA) {
            // Runs to the end of the file, so the later scans of a progressive picture and the
            // tables between them come along unparsed.
            ranges.push_back({segment.offset, file.size - segment.offset});
            break;
        }
        ranges.push_back({segment.offset, segment.length});
    }
    return ranges;
}
