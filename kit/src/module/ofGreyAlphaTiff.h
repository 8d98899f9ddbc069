// TIFFs of grey with alpha, read through libtiff's RGBA interface in the decoder: FreeImage's own
// TIFF reader makes a grey picture of them whose transparency is a table by grey value (each grey
// gets the alpha of its last pixel), so they were drawn with other colours and alpha than viewers
// show.
#pragma once

#include "module/ofFreeImageLayout.h"
#include "decoder/headers/ofPictureHeaders.h"

namespace ofFreeImage {

// False for a TIFF whose first directory is not grey (black as zero or as white) with one extra
// sample, its alpha, 8 bits each, or 16 in strips; FreeImage reads those. Otherwise true, and the
// picture as a 32-bit bitmap as stored (its orientation not applied), or none when libtiff could
// not read it.
bool readGreyAlphaTiff(ofPictureBytes file, Bitmap& picture);

}  // namespace ofFreeImage
