// The picture formats a file's name can suggest, as the game names them to a decoder, which tries
// that format when the file's content names none.
#pragma once

#include <cstdint>

enum class ofFileFormat : std::uint32_t {
    none,
    // FreeImage's, in the order its readers are listed, which decides between formats of one
    // extension (a .pbm is tried as ASCII, not as raw, PBM).
    bmp, ico, jpeg, jng, koala, iff, mng, pbm, pbmRaw, pcd, pcx, pgm, pgmRaw, png, ppm, ppmRaw, ras, targa,
    tiff, wbmp, psd, cut, xbm, xpm, dds, gif, hdr, g3, sgi, exr, j2k, jp2, pfm, pict, raw, webp, jpegXr,
    // The kit's own readers' (HEIF and JPEG XL, in the decoders' libraries module).
    heif, jxl,
};
