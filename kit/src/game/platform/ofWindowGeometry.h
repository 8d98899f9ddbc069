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

// A window size in points.
struct ofWindowPoints {
    int width = 0;
    int height = 0;
};

// The size to give the window once its surface has changed, so that it shows `pixels` again, or
// {0, 0} to keep the size it has. A new pixel ratio (a scale event, or the window on another
// output) asks for the size that gives `pixels` at it; so does the window coming back, at a ratio
// above 1, at `pixels` in points, which is what it asked for before it knew its scale (sway answers
// that first ask after its scale, or before). Any other change is the user's or the compositor's
// resize, kept.
inline ofWindowPoints ofRefitWindow(ofWindowPoints pixels, double previousRatio, double ratio, ofWindowPoints window) {
    const bool firstAskAnswered = ratio > 1 && window.width == pixels.width && window.height == pixels.height;
    if (ratio == previousRatio && !firstAskAnswered) {
        return {};
    }
    const ofWindowPoints fit{ofPointsForPixels(pixels.width, ratio), ofPointsForPixels(pixels.height, ratio)};
    if (fit.width == window.width && fit.height == window.height) {
        return {};
    }
    return fit;
}

// A cursor coordinate in window points as whole drawing-surface pixels, truncated toward zero.
inline float ofPointsToPixels(double points, double pixelRatio) {
    return static_cast<float>(std::trunc(points * pixelRatio));
}
