// A small application of the kit that writes one line for every callback it receives, so that
// end-to-end tests can follow the kit from outside.
//   --line-bytes N              also write a line of N 'x' in every draw
//   --first-update-delay-ms N   sleep inside the first update
//   --platforms                 only write the window systems the kit's GLFW supports, and end
#include "ofMain.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Flushes after each line, because stdout is fully buffered when it goes to a pipe or a file: a
// test reading along would otherwise see nothing for a long time, and a killed process would lose
// what it had said.
void say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Also false while there is no window, so a callback may ask at any time.
bool windowVisible() {
    const ofAppGLFWWindow* window = ofGetWindowPtr();
    return window && window->isVisible();
}

class ProbeApp : public ofBaseApp {
public:
    // A lineBytes of 0 leaves bigLine empty, which draw() takes as the option being off.
    ProbeApp(std::size_t lineBytes, int firstUpdateDelayMs)
        : bigLine(lineBytes, 'x'), firstUpdateDelayMs(firstUpdateDelayMs) {}

    void setup() override {
        // Used without a null check, so setup() needs the window that main() sets up before it
        // runs the app.
        const ofAppGLFWWindow* window = ofGetWindowPtr();
        say("setup visible=" + std::to_string(windowVisible()) + " platform=" + ofAppGLFWWindow::getPlatformName() +
            " surface=" + std::to_string(window->getWidth()) + "x" + std::to_string(window->getHeight()) +
            " scale=" + std::to_string(window->getPixelScale()));
    }

    void update() override {
        // Counted before anything is written, so the first update is number 1. draw() doesn't
        // count: it repeats the number of the latest update, and "draw 0" would mean a draw that
        // came before any update.
        ++frame;
        // The sleep comes before the line is written, so "update 1" appears only once the delay is
        // over.
        if (frame == 1 && firstUpdateDelayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(firstUpdateDelayMs));
        }
        say("update " + std::to_string(frame) + " visible=" + std::to_string(windowVisible()));
    }

    void draw() override {
        say("draw " + std::to_string(frame));
        if (!bigLine.empty()) {
            say(bigLine);
        }
    }

    void exit() override { say("exit"); }

    void windowResized(int width, int height) override {
        say("resized " + std::to_string(width) + " " + std::to_string(height));
    }
    void keyPressed(int key) override { say("key " + std::to_string(key)); }
    void keyReleased(int key) override { say("keyup " + std::to_string(key)); }
    void mouseMoved(int x, int y) override { sayMouse("moved", x, y); }
    void mouseDragged(int x, int y, int button) override { sayMouse("dragged", x, y, button); }
    void mousePressed(int x, int y, int button) override { sayMouse("pressed", x, y, button); }
    void mouseReleased(int x, int y, int button) override { sayMouse("released", x, y, button); }
    void mouseEntered(int x, int y) override { sayMouse("entered", x, y); }
    void mouseExited(int x, int y) override { sayMouse("exited", x, y); }
    void mouseScrolled(float scrollX, float scrollY) override {
        char amounts[64];
        // %g drops trailing zeros: amounts of 0 and -1.5 are written as "0 -1.5".
        std::snprintf(amounts, sizeof amounts, "%g %g", scrollX, scrollY);
        say(std::string("scrolled ") + amounts + recorded());
    }

private:
    // The position held in the inherited mouseX and mouseY, which nothing in this class sets.
    // Beside the callback's own arguments it shows whether the two agree at that moment.
    std::string recorded() const {
        return " rec=" + std::to_string(mouseX) + "," + std::to_string(mouseY);
    }
    // A button of -1 stands for none and is left out, while button 0 is written: a press at (10,
    // 20) gives "pressed 10 20 0" and then the recorded position.
    void sayMouse(const char* what, int x, int y, int button = -1) {
        std::string line = std::string(what) + " " + std::to_string(x) + " " + std::to_string(y);
        if (button >= 0) {
            line += " " + std::to_string(button);
        }
        say(line + recorded());
    }

    std::string bigLine;
    int firstUpdateDelayMs;
    int frame = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // Taken only as the sole argument, and answered before any window is set up.
    if (argc == 2 && std::strcmp(argv[1], "--platforms") == 0) {
        std::string line = "platforms";
        for (const std::string& platform : ofAppGLFWWindow::getSupportedPlatforms()) {
            line += " " + platform;
        }
        say(line);
        return 0;
    }
    std::size_t lineBytes = 0;
    int firstUpdateDelayMs = 0;
    // Options are read in pairs: a last option without its value is ignored, and so is a pair with
    // an unknown name. A value that is no number reads as 0, which turns the option off.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--line-bytes") == 0) {
            lineBytes = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--first-update-delay-ms") == 0) {
            firstUpdateDelayMs = std::atoi(argv[i + 1]);
        }
    }
    ofSetupOpenGL(720, 480, OF_WINDOW);
    const int status = ofRunApp(new ProbeApp(lineBytes, firstUpdateDelayMs));
    // The process ends with 0 whatever the run returned, so a test has to read the status from
    // this line.
    say("status " + std::to_string(status));
    return 0;
}
