/*
 * Keeps the shape and the data in step: both are set together, or both emptied when a side or the
 * channel count is 0 or less.
 */
#include "ofPixels.h"

void ofPixels::allocate(int newWidth, int newHeight, int newNumChannels) {
    if (newWidth <= 0 || newHeight <= 0 || newNumChannels <= 0) {
        clear();
        return;
    }
    width = newWidth;
    height = newHeight;
    numChannels = newNumChannels;
    // Widening the first factor makes the whole product std::size_t, where int could overflow.
    data.assign(static_cast<std::size_t>(width) * height * numChannels, 0);
}

void ofPixels::clear() {
    data.clear();
    data.shrink_to_fit();
    width = 0;
    height = 0;
    numChannels = 0;
}
