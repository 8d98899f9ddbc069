// Turning a stored picture as its EXIF orientation says viewers show it (decoder process).
#pragma once

#include <cstdint>

// Whether the shown picture's width is the stored one's height (orientations 5 to 8).
bool ofOrientationSwapsSides(int orientation);

// Where row `row` of the shown picture comes from in the stored one (width x height, rows top
// first): its first pixel is the stored pixel (x, y), and each next one lies (stepX, stepY) on.
struct ofOrientedRow {
    std::int64_t x = 0, y = 0;
    std::int64_t stepX = 1, stepY = 0;
};
ofOrientedRow ofOrientedRowOf(int orientation, std::int64_t width, std::int64_t height, std::int64_t row);
