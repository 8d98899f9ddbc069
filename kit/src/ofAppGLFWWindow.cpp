// The kit's window on GLFW. GLFW's callbacks only translate the event and hand it to the window
// object, which records what the kit keeps and calls the application.
#include "ofAppGLFWWindow.h"

#include "ofBaseApp.h"
#include "ofConstants.h"
#include "ofGLContext.h"
#include "ofLog.h"
#include "ofPictureDecoder.h"
#include "ofWaylandSession.h"
#include "ofWindowGeometry.h"

#include <GLFW/glfw3.h>

#include <string>
#include <vector>

// GLFW 3.4 can hold several platforms in one library and lets the application pick one.
#if GLFW_VERSION_MAJOR > 3 || (GLFW_VERSION_MAJOR == 3 && GLFW_VERSION_MINOR >= 4)
#define OF_GLFW_HAS_PLATFORM_CHOICE 1
#else
// Older headers lack the platform calls and constants, so every use of them below has to be
// compiled out, not skipped at run time.
#define OF_GLFW_HAS_PLATFORM_CHOICE 0
#endif

namespace {

const char* const moduleName = "ofAppGLFWWindow";

// Shared by all windows of the process: true from a successful glfwInit() until
// terminateWindowSystem(). The platform queries depend on it as well as setup().
bool windowSystemStarted = false;

#if OF_GLFW_HAS_PLATFORM_CHOICE
// Native Wayland where a compositor answers that GLFW can run on, X11 otherwise: also with no
// display at all, so that the failure is GLFW's own logged error and never a line of the Wayland
// library's on stderr. 0 when this GLFW has neither left to offer.
int chooseWindowPlatform() {
    // glfwPlatformSupported may be called before glfwInit(), which the choice needs, since the
    // platform must be hinted before GLFW starts.
    if (glfwPlatformSupported(GLFW_PLATFORM_WAYLAND)) {
        switch (ofFindWaylandCompositor()) {
        case ofWaylandCompositor::usable: return GLFW_PLATFORM_WAYLAND;
        case ofWaylandCompositor::unusable:
            ofLogWarning(moduleName, "the Wayland compositor offers no seat or no XDG shell; trying X11");
            break;
        case ofWaylandCompositor::absent: break;
        }
    }
    // X11 is returned without probing for a display; a missing one shows up when glfwInit() fails.
    if (glfwPlatformSupported(GLFW_PLATFORM_X11)) {
        return GLFW_PLATFORM_X11;
    }
    return 0;
}
#endif

// Gives back the object that setup() stored in the window. The callbacks use the result unchecked,
// so the pointer must be stored before any of them is installed.
ofAppGLFWWindow* owner(GLFWwindow* window) {
    return static_cast<ofAppGLFWWindow*>(glfwGetWindowUserPointer(window));
}

// The code is written in decimal: GLFW_NOT_INITIALIZED, 0x00010001, is logged as 65537.
void logGLFWError(int code, const char* description) {
    ofLogError(moduleName, std::to_string(code) + ": " + (description ? description : ""));
}

// Buttons beyond the three named ones keep GLFW's number.
int toKitButton(int glfwButton) {
    switch (glfwButton) {
    case GLFW_MOUSE_BUTTON_LEFT: return OF_MOUSE_BUTTON_LEFT;
    case GLFW_MOUSE_BUTTON_MIDDLE: return OF_MOUSE_BUTTON_MIDDLE;
    case GLFW_MOUSE_BUTTON_RIGHT: return OF_MOUSE_BUTTON_RIGHT;
    default: return glfwButton;
    }
}

// Named keys are matched first, then letters, then other printable keys; the rest are shifted by
// OF_KEY_SPECIAL, clear of the character codes.
int toKitKey(int glfwKey, int mods) {
    switch (glfwKey) {
    case GLFW_KEY_ESCAPE: return OF_KEY_ESC;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER: return OF_KEY_RETURN;
    case GLFW_KEY_BACKSPACE: return OF_KEY_BACKSPACE;
    case GLFW_KEY_TAB: return OF_KEY_TAB;
    case GLFW_KEY_DELETE: return OF_KEY_DEL;
    default: break;
    }
    // GLFW numbers letter keys as their ASCII capitals, so A is 65 and becomes 65 - 65 + 97 = 97,
    // 'a', unless Shift is held. Caps Lock is not consulted.
    if (glfwKey >= GLFW_KEY_A && glfwKey <= GLFW_KEY_Z) {
        return (mods & GLFW_MOD_SHIFT) ? glfwKey : glfwKey - 'A' + 'a';
    }
    // These are key codes, not typed text: Shift with the 1 key still gives '1'.
    if (glfwKey >= GLFW_KEY_SPACE && glfwKey <= GLFW_KEY_GRAVE_ACCENT) {
        return glfwKey;
    }
    return OF_KEY_SPECIAL + glfwKey;
}

void cursorPosCallback(GLFWwindow* window, double x, double y) { owner(window)->onCursorMoved(x, y); }

void mouseButtonCallback(GLFWwindow* window, int button, int action, int /*mods*/) {
    owner(window)->onMouseButton(button, action == GLFW_PRESS);
}

void scrollCallback(GLFWwindow* window, double x, double y) { owner(window)->onScroll(x, y); }

void cursorEnterCallback(GLFWwindow* window, int entered) {
    owner(window)->onCursorEntered(entered == GLFW_TRUE);
}

// GLFW_REPEAT counts as a press, so a held key calls keyPressed again and again, but keyReleased
// once.
void keyCallback(GLFWwindow* window, int key, int /*scancode*/, int action, int mods) {
    owner(window)->onKey(key, mods, action != GLFW_RELEASE);
}

void framebufferSizeCallback(GLFWwindow* window, int width, int height) {
    owner(window)->onFramebufferResized(width, height);
}

void dropCallback(GLFWwindow* window, int count, const char** paths) { owner(window)->onDrop(count, paths); }

void closeCallback(GLFWwindow* window) { owner(window)->onCloseRequested(); }

}  // namespace

ofAppGLFWWindow::~ofAppGLFWWindow() { close(); }

bool ofAppGLFWWindow::setup(const ofWindowSettings& settings) {
    // Only the first window starts GLFW. A failed start leaves the flag false, so a later setup()
    // goes through this whole block again.
    if (!windowSystemStarted) {
        // Picture decoders are forked from a process made now, before any display connection,
        // X shared memory or GL driver thread exists to be inherited.
        ofStartPictureDecoder();
        // Allowed before glfwInit(), and needed there for the errors of the start itself to reach
        // the log.
        glfwSetErrorCallback(logGLFWError);
#if OF_GLFW_HAS_PLATFORM_CHOICE
        const int platform = chooseWindowPlatform();
        if (platform == 0) {
            ofLogError(moduleName, "no display: no Wayland compositor answers and this GLFW has no X11");
            ofLogError(moduleName, "couldn't init GLFW");
            return false;
        }
        // Init hints are read by glfwInit() alone, so they must all be set before it.
        glfwInitHint(GLFW_PLATFORM, platform);
        // libdecor without a plugin draws no title bar and says so on stderr; GLFW's own frame
        // (or the compositor's) does better there, and silently.
        if (platform == GLFW_PLATFORM_WAYLAND && !ofLibdecorHasPlugin()) {
            glfwInitHint(GLFW_WAYLAND_LIBDECOR, GLFW_WAYLAND_DISABLE_LIBDECOR);
        }
#endif
        if (!glfwInit()) {
            ofLogError(moduleName, "couldn't init GLFW");
            return false;
        }
        windowSystemStarted = true;
    }

    // Hints stay set from one window to the next; the reset keeps an earlier window's from leaking
    // into this one.
    glfwDefaultWindowHints();
    // Created hidden and shown by the first update(), so the resizing below happens out of sight.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, settings.resizable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, settings.decorated ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_RED_BITS, 8);
    glfwWindowHint(GLFW_GREEN_BITS, 8);
    glfwWindowHint(GLFW_BLUE_BITS, 8);
    glfwWindowHint(GLFW_ALPHA_BITS, 8);
    glfwWindowHint(GLFW_DEPTH_BITS, settings.depthBits);
    glfwWindowHint(GLFW_STENCIL_BITS, settings.stencilBits);
    glfwWindowHint(GLFW_SAMPLES, settings.numSamples);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, settings.glVersionMajor);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, settings.glVersionMinor);

    // Every mode but OF_WINDOW asks for the primary monitor, which makes the window full screen.
    // With no monitor connected GLFW returns null, and an ordinary window results.
    GLFWmonitor* monitor = settings.windowMode == OF_WINDOW ? nullptr : glfwGetPrimaryMonitor();
    window = glfwCreateWindow(settings.width, settings.height, settings.title.c_str(), monitor, nullptr);
    if (!window) {
        ofLogError(moduleName, "couldn't create GLFW window");
        return false;
    }
    // Taken before makeContextCurrent(), which passes this id on to the kit.
    contextId = ofNewGLContextId();
    glfwSetWindowUserPointer(window, this);
    makeContextCurrent();

    int windowWidth = 0;
    int windowHeight = 0;
    // The window's size is in screen coordinates, the framebuffer's in pixels; the two differ on a
    // scaled display.
    glfwGetWindowSize(window, &windowWidth, &windowHeight);
    glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
    requestedWidth = settings.width;
    requestedHeight = settings.height;
    pixelScale = ofMeasurePixelScale(framebufferWidth, windowWidth);
    if (pixelScale > 1) {
        // Settings give the size in pixels. For 1280 x 720 at a scale of 2 the window is set to
        // 640 x 360 points, which makes a framebuffer of 1280 x 720 again.
        glfwSetWindowSize(window, settings.width / pixelScale, settings.height / pixelScale);
        glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
    }
    // A Wayland surface learns its output's scale only once it is shown on one.
    pixelScaleSettled = pixelScale > 1 || getPlatformName() != "wayland";

    glfwSetCursorPosCallback(window, cursorPosCallback);
    glfwSetMouseButtonCallback(window, mouseButtonCallback);
    glfwSetScrollCallback(window, scrollCallback);
    glfwSetCursorEnterCallback(window, cursorEnterCallback);
    glfwSetKeyCallback(window, keyCallback);
    glfwSetFramebufferSizeCallback(window, framebufferSizeCallback);
    glfwSetDropCallback(window, dropCallback);
    glfwSetWindowCloseCallback(window, closeCallback);

    // The swap interval belongs to the current context, so this must follow makeContextCurrent().
    glfwSwapInterval(settings.verticalSync ? 1 : 0);
    return true;
}

// The pointer is kept but never deleted here. Null is accepted: each use checks for it.
void ofAppGLFWWindow::setApp(ofBaseApp* newApplication) { application = newApplication; }

void ofAppGLFWWindow::setKeyPressedListener(std::function<void(int)> listener) {
    keyPressedListener = std::move(listener);
}

// GLFW's current context and the kit's record of it change together; switching only one would
// leave the kit tracking the wrong context.
void ofAppGLFWWindow::makeContextCurrent() {
    if (window) {
        glfwMakeContextCurrent(window);
        ofSetCurrentGLContext(contextId);
    }
}

void ofAppGLFWWindow::update() {
    if (application) {
        application->update();
    }
    // The window appears after the application's first update, and only once.
    if (window && !shown) {
        glfwShowWindow(window);
        shown = true;
    }
}

// Does not switch contexts itself: with several windows, makeContextCurrent() has to be called on
// this one first.
void ofAppGLFWWindow::draw() {
    if (!window) {
        return;
    }
    renderer.startRender(getWidth(), getHeight());
    if (application) {
        application->draw();
    }
    glfwSwapBuffers(window);
}

// Serves all of the process's GLFW windows, not just this object's; their callbacks run inside
// this call.
void ofAppGLFWWindow::pollEvents() { glfwPollEvents(); }

// A window that was never made, or is already closed, counts as one to close, so a loop on this
// ends.
bool ofAppGLFWWindow::getWindowShouldClose() const { return !window || glfwWindowShouldClose(window); }

void ofAppGLFWWindow::setWindowShouldClose() {
    if (!window) {
        return;
    }
    glfwSetWindowShouldClose(window, GLFW_TRUE);
    if (application) {
        // glfwSetWindowShouldClose does not trigger the close callback, so the application is told
        // here directly.
        application->exit();
    }
}

void ofAppGLFWWindow::close() {
    if (!window) {
        return;
    }
    // The kit drops its record while the context still exists. The null pointer set at the end
    // makes a second close(), such as the destructor's, do nothing.
    ofForgetGLContext(contextId);
    glfwHideWindow(window);
    glfwDestroyWindow(window);
    window = nullptr;
}

bool ofAppGLFWWindow::isVisible() const {
    return window && glfwGetWindowAttrib(window, GLFW_VISIBLE) == GLFW_TRUE;
}

int ofAppGLFWWindow::getWidth() const { return window ? framebufferWidth : 0; }

int ofAppGLFWWindow::getHeight() const { return window ? framebufferHeight : 0; }

// Close the windows first: glfwTerminate() destroys those that remain, while their objects would
// still hold the old pointers.
void ofAppGLFWWindow::terminateWindowSystem() {
    if (windowSystemStarted) {
        glfwTerminate();
        windowSystemStarted = false;
    }
}

std::string ofAppGLFWWindow::getPlatformName() {
#if OF_GLFW_HAS_PLATFORM_CHOICE
    // Asking GLFW for its platform before it is started would raise an error, which the callback
    // would log.
    if (!windowSystemStarted) {
        return "";
    }
    switch (glfwGetPlatform()) {
    case GLFW_PLATFORM_WAYLAND: return "wayland";
    case GLFW_PLATFORM_X11: return "x11";
    default: return "other";
    }
#else
    // The list has exactly one entry in such a build, so front() has something to return.
    return windowSystemStarted ? getSupportedPlatforms().front() : "";
#endif
}

std::vector<std::string> ofAppGLFWWindow::getSupportedPlatforms() {
    std::vector<std::string> platforms;
#if OF_GLFW_HAS_PLATFORM_CHOICE
    if (glfwPlatformSupported(GLFW_PLATFORM_WAYLAND)) {
        platforms.emplace_back("wayland");
    }
    if (glfwPlatformSupported(GLFW_PLATFORM_X11)) {
        platforms.emplace_back("x11");
    }
#else
    // Before 3.4 a build holds one platform, named in its version string.
    const std::string version = glfwGetVersionString();
    platforms.emplace_back(version.find("Wayland") != std::string::npos ? "wayland" : "x11");
#endif
    return platforms;
}

void ofAppGLFWWindow::onCursorMoved(double x, double y) {
    // Kept even without an application, because button and drop events report this stored
    // position.
    cursorX = ofPointsToPixels(x, pixelScale);
    cursorY = ofPointsToPixels(y, pixelScale);
    if (!application) {
        return;
    }
    // A move is a drag while any button is down, and names the button pressed last.
    if (buttonsHeld > 0) {
        application->notifyMouseDragged(cursorX, cursorY, lastButton);
    } else {
        application->notifyMouseMoved(cursorX, cursorY);
    }
}

void ofAppGLFWWindow::onMouseButton(int button, bool pressed) {
    const int kitButton = toKitButton(button);
    if (pressed) {
        ++buttonsHeld;
        // The guard keeps the count from falling below 0 when a release arrives whose press was
        // not seen; the release is still passed on.
        lastButton = kitButton;
    } else if (buttonsHeld > 0) {
        --buttonsHeld;
    }
    if (!application) {
        return;
    }
    if (pressed) {
        application->notifyMousePressed(cursorX, cursorY, kitButton);
    } else {
        application->notifyMouseReleased(cursorX, cursorY, kitButton);
    }
}

void ofAppGLFWWindow::onScroll(double x, double y) {
    if (application) {
        // Scroll offsets are no positions, so they are not multiplied by the pixel scale.
        application->notifyMouseScrolled(static_cast<float>(x), static_cast<float>(y));
    }
}

void ofAppGLFWWindow::onCursorEntered(bool entered) {
    if (!application) {
        return;
    }
    double x = 0;
    double y = 0;
    // Asked of GLFW afresh, since the stored position dates from the last move; the stored one is
    // left as it is.
    glfwGetCursorPos(window, &x, &y);
    if (entered) {
        application->notifyMouseEntered(ofPointsToPixels(x, pixelScale), ofPointsToPixels(y, pixelScale));
    } else {
        application->notifyMouseExited(ofPointsToPixels(x, pixelScale), ofPointsToPixels(y, pixelScale));
    }
}

void ofAppGLFWWindow::onKey(int key, int mods, bool pressed) {
    const int kitKey = toKitKey(key, mods);
    if (!pressed) {
        if (application) {
            application->keyReleased(kitKey);
        }
        return;
    }
    if (application) {
        application->keyPressed(kitKey);
    }
    // The listener hears presses and repeats, after the application, and works without one.
    if (keyPressedListener) {
        keyPressedListener(kitKey);
    }
}

void ofAppGLFWWindow::onFramebufferResized(int width, int height) {
    if (!pixelScaleSettled) {
        int windowWidth = 0;
        int windowHeight = 0;
        glfwGetWindowSize(window, &windowWidth, &windowHeight);
        // Measured again at each resize until a scale above 1 is found; on a Wayland output of
        // scale 1 this goes on for the window's life.
        const int scale = ofMeasurePixelScale(width, windowWidth);
        if (scale > 1) {
            // The measurement that set-up could not make: shrink the window as set-up would have.
            // The shrink reports its own framebuffer size, through this handler again.
            pixelScaleSettled = true;
            pixelScale = scale;
            glfwSetWindowSize(window, requestedWidth / scale, requestedHeight / scale);
            glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
            // The application is not told of this size, which the shrink is about to replace.
            return;
        }
    }
    framebufferWidth = width;
    framebufferHeight = height;
    if (application) {
        application->windowResized(width, height);
    }
}

void ofAppGLFWWindow::onDrop(int count, const char** paths) {
    if (!application) {
        return;
    }
    ofDragInfo info;
    // GLFW's array of paths is valid only until the callback returns.
    info.files.assign(paths, paths + count);
    info.x = cursorX;
    info.y = cursorY;
    application->dragEvent(info);
}

// GLFW has already set the window's close flag by now, so getWindowShouldClose() is true without
// further work here.
void ofAppGLFWWindow::onCloseRequested() {
    if (application) {
        application->exit();
    }
}
