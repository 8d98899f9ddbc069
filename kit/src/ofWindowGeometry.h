// The arithmetic between window points and drawing-surface pixels.
#pragma once

#include <cmath>

// Pixels per point: the whole factor by which the framebuffer is wider than the window, or 1.
inline int ofMeasurePixelScale(int framebufferWidth, int windowWidth) {
    return windowWidth > 0 && framebufferWidth > windowWidth ? framebufferWidth / windowWidth : 1;
}

// A cursor coordinate in window points as whole drawing-surface pixels, truncated toward zero.
inline float ofPointsToPixels(double points, int pixelScale) {
    return static_cast<float>(std::trunc(points * pixelScale));
}
