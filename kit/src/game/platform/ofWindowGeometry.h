// The arithmetic between window points and drawing-surface pixels.
#pragma once

#include <cmath>

// Pixels per point: the whole factor by which the framebuffer is wider than the window, or 1.
inline int ofMeasurePixelScale(int framebufferWidth, int windowWidth) {
    return windowWidth > 0 && framebufferWidth > windowWidth ? framebufferWidth / windowWidth : 1;
}

// Pixels per point as the window system has set them: the framebuffer's width over the window's,
// to the nearest 1/120 (the steps of Wayland's fractional scales, so that a window one point wider
// or narrower keeps its ratio), or 1 where the framebuffer is no wider than the window.
inline double ofMeasurePixelRatio(int framebufferWidth, int windowWidth) {
    if (windowWidth <= 0 || framebufferWidth <= windowWidth) {
        return 1;
    }
    return std::round(120.0 * framebufferWidth / windowWidth) / 120;
}

// The window side in points that gives `pixels` drawing-surface pixels at `pixelRatio`.
inline int ofPointsForPixels(int pixels, double pixelRatio) {
    return static_cast<int>(std::lround(pixels / pixelRatio));
}

// A cursor coordinate in window points as whole drawing-surface pixels, truncated toward zero.
inline float ofPointsToPixels(double points, double pixelRatio) {
    return static_cast<float>(std::trunc(points * pixelRatio));
}
