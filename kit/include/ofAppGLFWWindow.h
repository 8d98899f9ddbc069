// The kit's window on GLFW: one window with an OpenGL context, its frame steps and its input.
#pragma once

#include "ofGLRenderer.h"
#include "ofWindowSettings.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct GLFWwindow;
class ofBaseApp;
class ofWaylandFramePacer;
class ofWindowFitter;

class ofAppGLFWWindow {
public:
    ofAppGLFWWindow();
    ~ofAppGLFWWindow();
    ofAppGLFWWindow(const ofAppGLFWWindow&) = delete;
    ofAppGLFWWindow& operator=(const ofAppGLFWWindow&) = delete;

    // Starts the window system if needed and creates the window, hidden, with its context current.
    // Logs and returns false when either fails.
    bool setup(const ofWindowSettings& settings);

    // The application that receives this window's events; not owned.
    void setApp(ofBaseApp* application);
    // Called with every key press and repeat, after the application's own handler.
    void setKeyPressedListener(std::function<void(int)> listener);

    void makeContextCurrent();

    // One frame: the application's update (the window is shown after the first), then its draw on
    // a cleared surface, then the buffer swap.
    void update();
    void draw();
    // Handles every pending window-system event without waiting. A display connection that has
    // failed ends the window: the kit's error line, and a close request.
    void pollEvents();

    bool getWindowShouldClose() const;
    // Asks the window to close; the application's exit callback runs.
    void setWindowShouldClose();
    // Hides and destroys the window; its context goes with it.
    void close();

    bool isOpen() const { return window != nullptr; }
    bool isVisible() const;
    // Whole drawing-surface pixels per window point: measured when the window is made and again
    // whenever its surface changes (on Wayland a surface has no scale before it is shown, and
    // gets a new one with every change of scale or output); the window is sized anew at every new
    // ratio so that its surface is the size asked for. At a fractional scale the window is sized
    // and the cursor counted by the exact ratio (1.5: 480 x 320 points for 720 x 480 pixels), and
    // this is its whole part.
    int getPixelScale() const { return pixelScale; }
    // The drawing surface in pixels, as the window system last reported it: measured when the
    // window is made and kept up to date by its resize events, so that no frame waits on a query.
    int getWidth() const;
    int getHeight() const;

    ofGLRenderer& getRenderer() { return renderer; }

    // Ends the window system; windows must be closed first.
    static void terminateWindowSystem();
    // The window system in use, "wayland" or "x11" ("" before the first window's setup).
    static std::string getPlatformName();
    // The window systems this build of GLFW can run on.
    static std::vector<std::string> getSupportedPlatforms();

    // Event entry points for the window system's callbacks.
    void onCursorMoved(double x, double y);
    void onMouseButton(int button, bool pressed);
    void onScroll(double x, double y);
    void onCursorEntered(bool entered);
    void onKey(int key, int mods, bool pressed);
    void onFramebufferResized(int width, int height);
    void onContentScaleChanged();
    void onDrop(int count, const char** paths);
    void onCloseRequested();

private:
    void measurePixelScale();
    void settleSurface();
    void connectCallbacks();
    void startFramePacing(bool verticalSync);
    void displayLost();

    GLFWwindow* window = nullptr;
    std::unique_ptr<ofWaylandFramePacer> framePacer;
    bool displayLostReported = false;
    unsigned contextId = 0;
    ofGLRenderer renderer;
    ofBaseApp* application = nullptr;
    std::function<void(int)> keyPressedListener;
    int pixelScale = 1;
    double pixelRatio = 1;  // of the moment, for the cursor
    std::unique_ptr<ofWindowFitter> fitter;
    long passes = 0;
    bool surfaceChanged = false;
    int requestedWidth = 0;
    int requestedHeight = 0;
    int framebufferWidth = 0;
    int framebufferHeight = 0;
    bool shown = false;
    float cursorX = 0;
    float cursorY = 0;
    int buttonsHeld = 0;
    int lastButton = 0;
};
