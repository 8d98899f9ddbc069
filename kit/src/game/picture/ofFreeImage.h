// FreeImage in the game: bitmaps of pictures the game holds, their rows, bicubic rescaling, and
// the exchange with ofPixels. Run by the game; decoding is the decoder's (ofFreeImageDecoder).
#pragma once

#include "decoder/ofFreeImageLayout.h"

#include <cstddef>
#include <cstdint>
#include <string>

class ofPixels;

namespace ofFreeImage {

// The format a file name's extension suggests, for files whose content says nothing.
std::int32_t formatByName(const std::string& fileName);

Bitmap allocate(int width, int height, int bitsPerPixel);
// The rows, bottom row first, each padded to a multiple of four bytes.
unsigned char* bitsOf(FIBITMAP* bitmap);
std::size_t pictureBytes(FIBITMAP* bitmap);
int widthOf(FIBITMAP* bitmap);
int heightOf(FIBITMAP* bitmap);

// Bicubic rescaling; nullptr when FreeImage cannot.
Bitmap rescale(FIBITMAP* bitmap, int width, int height);

// To and from the kit's pixels: rows top first, red before blue. Both log when they cannot.
bool toPixels(FIBITMAP* bitmap, ofPixels& pixels);
Bitmap fromPixels(const ofPixels& pixels);

}  // namespace ofFreeImage
