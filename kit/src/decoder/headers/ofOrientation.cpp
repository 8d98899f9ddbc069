// EXIF orientations as row walks through the stored picture (decoder process).
#include "decoder/headers/ofOrientation.h"

bool ofOrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Shown pixel (c, r) of each orientation, from the stored picture of width W and height H:
// 2 mirrored (W-1-c, r); 3 turned half way (W-1-c, H-1-r); 4 flipped (c, H-1-r); 5 transposed
// (r, c); 6 turned a quarter clockwise (r, H-1-c); 7 transversed (W-1-r, H-1-c); 8 turned a quarter
// anticlockwise (W-1-r, c).
ofOrientedRow ofOrientedRowOf(int orientation, std::int64_t width, std::int64_t height, std::int64_t row) {
    switch (orientation) {
    case 2: return {width - 1, row, -1, 0};
    case 3: return {width - 1, height - 1 - row, -1, 0};
    case 4: return {0, height - 1 - row, 1, 0};
    case 5: return {row, 0, 0, 1};
    case 6: return {row, height - 1, 0, -1};
    case 7: return {width - 1 - row, height - 1, 0, -1};
    case 8: return {width - 1 - row, 0, 0, 1};
    default: return {0, row, 1, 0};
    }
}
