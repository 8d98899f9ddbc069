// A JPEG file's segments before its first scan, read by the kit's bounded walk (decoder process):
// where the frame header and the EXIF block lie, and the file as a JPEG decoder needs it for the
// pixels alone, without the metadata that FreeImage's readers would otherwise parse.
#pragma once

#include "decoder/headers/ofPictureHeaders.h"

#include <cstddef>
#include <vector>

struct ofJpegSegment {
    unsigned marker = 0;      // the byte after 0xFF
    std::size_t offset = 0;   // of its 0xFF
    std::size_t length = 0;   // marker and length bytes included
};

// A start of frame (SOF0 to SOF15, not DHT, JPG or DAC), which holds the picture's size.
bool ofJpegIsFrameHeader(unsigned marker);

// The segments from the start of the image up to and including the first start of scan, or none
// for a file that is no JPEG or ends before its first scan. Stray bytes between segments, which
// JPEG decoders skip (FF 00 among them), are skipped.
std::vector<ofJpegSegment> ofJpegSegmentsBeforeScan(ofPictureBytes file);

struct ofByteRange {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The parts of the file that make its pixels: the start of the image, every segment before the
// first scan but comments and application segments (JFIF's APP0, and Adobe's APP14 that tells
// how the colours are coded, are kept), and everything from the first scan on. Empty for a file
// that is no JPEG or ends before its first scan.
std::vector<ofByteRange> ofJpegPixelRanges(ofPictureBytes file);
