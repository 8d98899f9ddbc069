// Bringing what FreeImage decoded to the layouts the kit takes. Run by the decoder, in the
// decoders' libraries module (and by the FreeImage fuzz target).
#pragma once

#include "module/ofFreeImagePixels.h"

namespace ofFreeImage {

// Brings any decoded picture to 8-bit grey, 24-bit RGB or 32-bit RGBA; nullptr when it cannot.
Bitmap toStandardLayout(Bitmap bitmap);

// Makes a 32-bit picture whose alpha is zero throughout opaque (BMP writers' padding).
void makeZeroAlphaOpaque(FIBITMAP* bitmap);

// Makes a 32-bit picture opaque (a BMP whose header says its fourth bytes are no alpha).
void makeOpaque(FIBITMAP* bitmap);

// Gives the pixels of a 32-bit icon that its mask hides (alpha 0) their own colour back: FreeImage
// inverts it, as Windows would the screen behind them, and the resize blends it into the edges.
void restoreMaskedColours(FIBITMAP* bitmap);

// The 8-, 24- or 32-bit picture turned as its EXIF orientation (2 to 8) says viewers show it.
Bitmap oriented(FIBITMAP* stored, int orientation);

}  // namespace ofFreeImage
