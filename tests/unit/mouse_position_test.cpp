// The recorded mouse position and the arithmetic from window points to drawing-surface pixels.
#include "ofBaseApp.h"
#include "ofWindowGeometry.h"

#include <gtest/gtest.h>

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

TEST(PixelScale, PointsBecomeTruncatedPixels) {
    struct Case {
        double points;
        int scale;
        float pixels;
    };
    for (const Case& c : {Case{100, 2, 200}, Case{50, 2, 100}, Case{12.9, 1, 12}, Case{-3.7, 1, -3},
                          Case{10.75, 2, 21}, Case{-1.6, 2, -3}, Case{719.999, 1, 719}}) {
        EXPECT_EQ(ofPointsToPixels(c.points, c.scale), c.pixels) << c.points << " x " << c.scale;
    }
}

}  // namespace
