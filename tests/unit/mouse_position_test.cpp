// The recorded mouse position and the arithmetic from window points to drawing-surface pixels.
#include "ofBaseApp.h"
#include "game/platform/ofWindowGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace {

class RecordingApp : public ofBaseApp {
public:
    void mouseMoved(int x, int y) override { seen.push_back("moved " + position(x, y)); }
    void mouseDragged(int x, int y, int button) override { seen.push_back("dragged " + position(x, y, button)); }
    void mousePressed(int x, int y, int button) override { seen.push_back("pressed " + position(x, y, button)); }
    void mouseReleased(int x, int y, int button) override { seen.push_back("released " + position(x, y, button)); }
    void mouseEntered(int x, int y) override { seen.push_back("entered " + position(x, y)); }
    void mouseExited(int x, int y) override { seen.push_back("exited " + position(x, y)); }
    void mouseScrolled(float, float) override { seen.push_back("scrolled " + position(mouseX, mouseY)); }

    // What the handler got, and what the base had recorded by then.
    std::string position(int x, int y, int button = -1) const {
        return std::to_string(x) + "," + std::to_string(y) + (button >= 0 ? " b" + std::to_string(button) : "") +
               " rec " + std::to_string(mouseX) + "," + std::to_string(mouseY);
    }
    std::vector<std::string> seen;
};

TEST(MousePosition, TruncatesTowardZeroBeforeTheHandler) {
    RecordingApp app;
    EXPECT_EQ(app.mouseX, 0);
    EXPECT_EQ(app.mouseY, 0);
    app.notifyMouseMoved(12.9f, 0.5f);
    app.notifyMouseDragged(-3.7f, 800.99f, 0);
    app.notifyMousePressed(5.2f, -0.9f, 2);
    app.notifyMouseReleased(6.8f, 7.1f, 1);
    EXPECT_EQ(app.seen, (std::vector<std::string>{
                            "moved 12,0 rec 12,0",
                            "dragged -3,800 b0 rec -3,800",
                            "pressed 5,0 b2 rec 5,0",
                            "released 6,7 b1 rec 6,7",
                        }));
}

TEST(MousePosition, ScrollEnterAndExitLeaveItAlone) {
    RecordingApp app;
    app.notifyMouseMoved(40.0f, 30.0f);
    app.notifyMouseEntered(100.6f, -2.5f);
    app.notifyMouseExited(-9.9f, 3.3f);
    app.notifyMouseScrolled(1.5f, -2.0f);
    EXPECT_EQ(app.seen, (std::vector<std::string>{
                            "moved 40,30 rec 40,30",
                            "entered 100,-2 rec 40,30",
                            "exited -9,3 rec 40,30",
                            "scrolled 40,30 rec 40,30",
                        }));
}

TEST(PixelScale, MeasuredAsWholeFactor) {
    struct Case {
        int framebufferWidth, windowWidth, scale;
    };
    for (const Case& c : {Case{720, 720, 1}, Case{1440, 720, 2}, Case{720, 360, 2}, Case{1080, 360, 3},
                          Case{1000, 720, 1}, Case{360, 720, 1}, Case{720, 0, 1}}) {
        EXPECT_EQ(ofMeasurePixelScale(c.framebufferWidth, c.windowWidth), c.scale)
            << c.framebufferWidth << " / " << c.windowWidth;
    }
}

// The ratio as a window system sets it, to 1/120: whole and fractional scales, framebuffers a
// pixel off the exact product (a compositor rounds an odd window's pixels), none or a smaller one.
TEST(PixelScale, RatioMeasuredToOneHundredTwentieth) {
    struct Case {
        int framebufferWidth, windowWidth;
        double ratio;
    };
    for (const Case& c : {Case{720, 720, 1}, Case{1440, 720, 2}, Case{720, 360, 2}, Case{1080, 720, 1.5},
                          Case{720, 480, 1.5}, Case{900, 720, 1.25}, Case{720, 576, 1.25}, Case{1260, 720, 1.75},
                          Case{722, 481, 1.5}, Case{721, 577, 1.25}, Case{1441, 721, 2}, Case{1439, 720, 2},
                          Case{721, 720, 1}, Case{360, 720, 1}, Case{720, 0, 1}, Case{720, -5, 1}, Case{0, 0, 1}}) {
        EXPECT_EQ(ofMeasurePixelRatio(c.framebufferWidth, c.windowWidth), c.ratio)
            << c.framebufferWidth << " / " << c.windowWidth;
    }
}

// The window side that gives the pixels asked for, rounded to the nearest point (halves away from zero).
TEST(PixelScale, PointsForPixelsRoundToTheNearestPoint) {
    struct Case {
        int pixels;
        double ratio;
        int points;
    };
    for (const Case& c : {Case{720, 1, 720}, Case{720, 2, 360}, Case{480, 2, 240}, Case{720, 1.5, 480},
                          Case{480, 1.5, 320}, Case{720, 1.25, 576}, Case{480, 1.25, 384}, Case{50, 1.5, 33},
                          Case{721, 2, 361}, Case{719, 2, 360}, Case{1, 2, 1}, Case{0, 2, 0}, Case{720, 1.75, 411}}) {
        EXPECT_EQ(ofPointsForPixels(c.pixels, c.ratio), c.points) << c.pixels << " / " << c.ratio;
    }
}

// The rule end to end at the scales desktops offer: the measured ratio sizes the window so that the
// compositor's framebuffer (points times scale, rounded) is the size asked for again. At 1.75 no whole
// number of points gives 720 pixels: 411 points make 719.
TEST(PixelScale, ShrunkWindowGivesTheAskedPixelsBack) {
    struct Case {
        int scaleIn120ths, framebufferWidth;
    };
    for (const Case& c : {Case{120, 720}, Case{150, 720}, Case{180, 720}, Case{240, 720}, Case{360, 720},
                          Case{210, 719}}) {
        const double scale = c.scaleIn120ths / 120.0;
        const int firstFramebuffer = static_cast<int>(std::lround(720 * scale));
        const double ratio = ofMeasurePixelRatio(firstFramebuffer, 720);
        EXPECT_EQ(ratio, scale);
        const int points = ofPointsForPixels(720, ratio);
        EXPECT_EQ(std::lround(points * scale), c.framebufferWidth) << c.scaleIn120ths << "/120";
    }
}

// The window sized anew at every new ratio, whatever size the compositor gave it meanwhile, and
// only then: a resize at the same ratio is kept, unless it is the size first asked for coming back.
TEST(PixelScale, WindowRefitAtEveryNewRatio) {
    struct Case {
        const char* what;
        double previousRatio, ratio;
        ofWindowPoints window, expected;
    };
    const ofWindowPoints keep{};
    for (const Case& c : {
             Case{"shown on a scale-2 output", 1, 2, {720, 480}, {360, 240}},
             Case{"scale 2 to 1.5", 2, 1.5, {360, 240}, {480, 320}},
             Case{"scale 1.5 to 1", 1.5, 1, {480, 320}, {720, 480}},
             Case{"scale 2 to 1", 2, 1, {360, 240}, {720, 480}},
             Case{"to 1.75, where 719 pixels are the nearest", 1, 1.75, {720, 480}, {411, 274}},
             Case{"kwin fitting it into an output 640 points wide", 1, 2, {640, 475}, {360, 240}},
             Case{"sway clamping it to an output 512 points wide", 1, 2, {512, 480}, {360, 240}},
             Case{"the size first asked for answered after the scale", 2, 2, {720, 480}, {360, 240}},
             Case{"already the size for the new ratio", 1, 2, {360, 240}, keep},
             Case{"resized by the user at scale 2", 2, 2, {500, 300}, keep},
             Case{"resized by the user at scale 1", 1, 1, {500, 300}, keep},
             Case{"the size asked for at scale 1", 1, 1, {720, 480}, keep},
         }) {
        const ofWindowPoints fit = ofRefitWindow({720, 480}, c.previousRatio, c.ratio, c.window);
        EXPECT_EQ(fit.width, c.expected.width) << c.what;
        EXPECT_EQ(fit.height, c.expected.height) << c.what;
    }
}

// Pass by pass: a window across a scale-1 and a scale-2 output whose main output changes as it
// shrinks or grows settles at the larger size instead of see-sawing; changes of scale far apart
// (the user's, or a move) are followed each.
TEST(PixelScale, FitterHoldsTheLargerSizeWhereTheCompositorAnswersEachSizeWithTheOtherScale) {
    struct Step {
        long pass;
        double ratio;
        ofWindowPoints window, expected;
    };
    struct Case {
        const char* what;
        double startRatio;
        std::vector<Step> steps;
    };
    const ofWindowPoints keep{};
    const std::vector<Case> cases = {
        {"see-saw from scale 1: held at 720 points", 1,
         {{10, 2, {720, 480}, {360, 240}}, {11, 1, {360, 240}, {720, 480}}, {12, 2, {720, 480}, keep},
          {13, 2, {720, 480}, keep}, {40, 2, {720, 480}, keep}}},
        {"see-saw from scale 2: held at 720 points", 2,
         {{10, 1, {360, 240}, {720, 480}}, {12, 2, {720, 480}, keep}, {13, 1, {720, 480}, keep}}},
        {"held, then moved onto the scale-1 output", 1,
         {{10, 2, {720, 480}, {360, 240}}, {11, 1, {360, 240}, {720, 480}}, {12, 2, {720, 480}, keep},
          {200, 1, {720, 480}, keep}, {300, 2, {720, 480}, {360, 240}}}},
        {"moves between outputs, far apart", 1,
         {{10, 2, {720, 480}, {360, 240}}, {100, 1, {360, 240}, {720, 480}}, {200, 2, {720, 480}, {360, 240}}}},
        {"scale steps, a pass apart but not back", 1,
         {{10, 2, {720, 480}, {360, 240}}, {11, 1.5, {360, 240}, {480, 320}}, {12, 1, {480, 320}, {720, 480}}}},
        {"the size first asked for answered after the scale", 1,
         {{10, 2, {720, 480}, {360, 240}}, {11, 2, {720, 480}, {360, 240}}}},
    };
    for (const Case& c : cases) {
        ofWindowFitter fitter({720, 480}, c.startRatio);
        for (const Step& step : c.steps) {
            const ofWindowPoints fit = fitter.settle(step.pass, step.ratio, step.window);
            EXPECT_EQ(fit.width, step.expected.width) << c.what << ", pass " << step.pass;
            EXPECT_EQ(fit.height, step.expected.height) << c.what << ", pass " << step.pass;
        }
    }
}

TEST(PixelScale, PointsBecomeTruncatedPixels) {
    struct Case {
        double points, ratio;
        float pixels;
    };
    for (const Case& c : {Case{100, 2, 200}, Case{50, 2, 100}, Case{12.9, 1, 12}, Case{-3.7, 1, -3},
                          Case{10.75, 2, 21}, Case{-1.6, 2, -3}, Case{719.999, 1, 719}, Case{100, 1.5, 150},
                          Case{50, 1.5, 75}, Case{479.9, 1.5, 719}, Case{0.5, 1.5, 0}, Case{3, 1.25, 3},
                          Case{-0.5, 1.5, 0}, Case{575.99, 1.25, 719}}) {
        EXPECT_EQ(ofPointsToPixels(c.points, c.ratio), c.pixels) << c.points << " x " << c.ratio;
    }
}

}  // namespace
