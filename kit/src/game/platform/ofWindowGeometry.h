// The arithmetic between window points and drawing-surface pixels, and the window's sizing by it.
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

// Sizes the window pass by pass as ofRefitWindow does, and keeps it from see-sawing where the new
// size itself changes the ratio: a window across two outputs of different scales is given the scale
// of the one that holds most of it, which a shrink or a grow can change. A change back to the ratio
// of before the last new size, within a few passes of it, is taken as the compositor's answer to
// that size: the window keeps the larger of the two sizes (it shows the whole of `pixels`, at most
// doubled), whatever the ratio, until the ratio changes otherwise.
class ofWindowFitter {
public:
    // Passes within which a compositor answers a new size: it sees it at the next swap.
    static constexpr long answerPasses = 4;

    ofWindowFitter(ofWindowPoints pixels, double ratio) : pixels(pixels), settledRatio(ratio) {}

    // The size to ask for once pass `pass` measured `ratio` with the window `window` points, or {0, 0}.
    ofWindowPoints settle(long pass, double ratio, ofWindowPoints window) {
        const double previous = settledRatio;
        settledRatio = ratio;
        if (ratio == previous) {
            return holding ? ofWindowPoints{} : ofRefitWindow(pixels, previous, ratio, window);
        }
        const bool answer = resized && pass - resizedPass <= answerPasses && ratio == ratioBefore &&
                            previous == ratioAfter;
        holding = answer;
        ofWindowPoints fit = ofRefitWindow(pixels, previous, ratio, window);
        if (answer) {
            const double smaller = ratio < previous ? ratio : previous;
            fit = {ofPointsForPixels(pixels.width, smaller), ofPointsForPixels(pixels.height, smaller)};
            if (fit.width == window.width && fit.height == window.height) {
                fit = {};
            }
        }
        if (answer || fit.width > 0) {
            resized = true;
            resizedPass = pass;
            ratioBefore = previous;
            ratioAfter = ratio;
        }
        return fit;
    }

private:
    ofWindowPoints pixels;
    double settledRatio;
    bool resized = false;
    bool holding = false;
    long resizedPass = 0;
    double ratioBefore = 1;
    double ratioAfter = 1;
};

// A cursor coordinate in window points as whole drawing-surface pixels, truncated toward zero.
inline float ofPointsToPixels(double points, double pixelRatio) {
    return static_cast<float>(std::trunc(points * pixelRatio));
}
