// BMPs whose info header Debian's FreeImage refuses, made readable for it (decoder process): it
// takes only the 40-byte BITMAPINFOHEADER and OS/2's 12-byte one, so the same picture is handed to
// it with a BITMAPINFOHEADER, its colour masks and its palette made here, and its rows as the file
// holds them.
#pragma once

#include "decoder/headers/ofPictureHeaders.h"

#include <cstddef>
#include <vector>

struct ofBmpWithInfoHeader {
    // File header, BITMAPINFOHEADER, masks and palette; the rows follow them.
    std::vector<unsigned char> head;
    // Where the rows start in the file.
    std::size_t rowsOffset = 0;
    // A 32-bit picture whose header says it has no alpha: its fourth bytes are padding.
    bool opaque = false;
};

// Whether the BMP has one of the longer headers (BITMAPV2INFOHEADER to BITMAPV5HEADER, OS/2's
// 64-byte BITMAPINFOHEADER2).
bool ofBmpNeedsInfoHeader(ofPictureBytes file);

// The picture with a BITMAPINFOHEADER; false for one FreeImage would not read the same way (bit
// fields other than those of its own layouts, compression other than none and run-length).
bool ofBmpAsInfoHeader(ofPictureBytes file, ofBmpWithInfoHeader& result);
