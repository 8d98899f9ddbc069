// The kit's window on GLFW. GLFW's callbacks only translate the event and hand it to the window
// object, which records what the kit keeps and calls the application.
#include "ofAppGLFWWindow.h"

#include "ofBaseApp.h"
#include "ofConstants.h"
#include "game/gl/ofGLContext.h"
#include "game/platform/ofGLFWPlatform.h"
#include "ofLog.h"
#include "shared/ofSignals.h"
#include "game/platform/ofWaylandFramePacer.h"
#include "game/platform/ofWindowGeometry.h"

#include <GLFW/glfw3.h>

#include <string>
#include <vector>

namespace {

const char* const moduleName = "ofAppGLFWWindow";

// Becomes true only after glfwInit succeeds, so a failed start can be tried again and a second
// window reuses the running GLFW. terminateWindowSystem sets it back.
bool windowSystemStarted = false;

// The description is checked because building a string from a null pointer is undefined.
void logGLFWError(int code, const char* description) {
    ofLogError(moduleName, std::to_string(code) + ": " + (description ? description : ""));
}

// Starts GLFW on the platform the environment calls for, once.
bool startWindowSystem() {
    if (windowSystemStarted) {
        return true;
    }
    // GLFW accepts an error callback before glfwInit, so errors raised during the start itself are
    // logged too.
    glfwSetErrorCallback(logGLFWError);
    const ofWindowPlatform platform = ofPrepareWindowPlatform();
    if (ofTerminationPending()) {
        return false;  // told to end while the probe waited: nothing to report
    }
    if (platform == ofWindowPlatform::none) {
        ofLogError(moduleName, "no display: no Wayland compositor answers and this GLFW has no X11");
        ofLogError(moduleName, "couldn't init GLFW");
        return false;
    }
    if (!glfwInit()) {
        ofLogError(moduleName, "couldn't init GLFW");
        return false;
    }
    windowSystemStarted = true;
    // Comes after glfwInit because the handler is set through the libX11 that GLFW has loaded by
    // then; the kit does not load one itself.
    if (ofCurrentWindowPlatform() == ofWindowPlatform::x11) {
        ofEndOnLostX11Connection();
    }
    return true;
}

void applyWindowHints(const ofWindowSettings& settings) {
    // Hints are global to GLFW and outlive a window, so they go back to the defaults before this
    // window's settings are applied.
    glfwDefaultWindowHints();
    // A plain window stays hidden until update() shows it. GLFW ignores this hint for a
    // full-screen window.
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
}

// setup() stores the pointer before it connects the callbacks, so it is set by the time one runs.
// It is the object's address: the object must stay where it is while its window exists.
ofAppGLFWWindow* owner(GLFWwindow* window) {
    return static_cast<ofAppGLFWWindow*>(glfwGetWindowUserPointer(window));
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

// Turns a GLFW key into the code the application gets. Named keys go first, then letters, then the
// other printable keys, and the rest are moved up by OF_KEY_SPECIAL.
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
    // GLFW names a letter key by its capital: A is 65, returned as it is with Shift and as 65 - 65
    // + 97 = 97, 'a', without. Only Shift counts here, not Caps Lock. Letters lie inside the next
    // range, so this test must come first.
    if (glfwKey >= GLFW_KEY_A && glfwKey <= GLFW_KEY_Z) {
        return (mods & GLFW_MOD_SHIFT) ? glfwKey : glfwKey - 'A' + 'a';
    }
    // These codes are the ASCII characters of the unshifted US layout, so Shift+1 still gives '1'
    // (49).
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

// GLFW_REPEAT counts as pressed, so a key held down keeps sending presses until its single
// release.
void keyCallback(GLFWwindow* window, int key, int /*scancode*/, int action, int mods) {
    owner(window)->onKey(key, mods, action != GLFW_RELEASE);
}

void framebufferSizeCallback(GLFWwindow* window, int width, int height) {
    owner(window)->onFramebufferResized(width, height);
}

// The reported scales are dropped: the window works out its ratio from its own sizes in
// settleSurface().
void contentScaleCallback(GLFWwindow* window, float /*x*/, float /*y*/) { owner(window)->onContentScaleChanged(); }

void dropCallback(GLFWwindow* window, int count, const char** paths) { owner(window)->onDrop(count, paths); }

void closeCallback(GLFWwindow* window) { owner(window)->onCloseRequested(); }

}  // namespace

ofAppGLFWWindow::ofAppGLFWWindow() = default;

// Closes this window only; GLFW keeps running until terminateWindowSystem().
ofAppGLFWWindow::~ofAppGLFWWindow() { close(); }

// Returns false with no window when GLFW cannot start or the window cannot be created; the
// per-frame methods then find a null window and do nothing. After that point the steps depend on
// their order: context, measurements, callbacks, pacing.
bool ofAppGLFWWindow::setup(const ofWindowSettings& settings) {
    if (!startWindowSystem()) {
        return false;
    }
    applyWindowHints(settings);
    // A null monitor asks for an ordinary window; otherwise the window takes the primary monitor
    // full screen.
    GLFWmonitor* monitor = settings.windowMode == OF_WINDOW ? nullptr : glfwGetPrimaryMonitor();
    window = glfwCreateWindow(settings.width, settings.height, settings.title.c_str(), monitor, nullptr);
    if (!window) {
        ofLogError(moduleName, "couldn't create GLFW window");
        return false;
    }
    contextId = ofNewGLContextId();
    glfwSetWindowUserPointer(window, this);
    // The context must be current before startFramePacing(), because glfwSwapInterval acts on the
    // current context.
    makeContextCurrent();
    requestedWidth = settings.width;
    requestedHeight = settings.height;
    // Measured before the callbacks are connected, so the resize it may ask for cannot call back
    // into a window that is only half set up. It also creates the fitter that settleSurface()
    // uses.
    measurePixelScale();
    connectCallbacks();
    startFramePacing(settings.verticalSync);
    if (ofCurrentWindowPlatform() == ofWindowPlatform::x11) {
        ofEndOnLostX11Window();
    }
    return true;
}

// The requested size is meant in pixels, while GLFW sizes windows in its own points. Where a point
// covers more than one pixel, the window is sized again so that its framebuffer comes out near the
// request.
void ofAppGLFWWindow::measurePixelScale() {
    int windowWidth = 0;
    int windowHeight = 0;
    glfwGetWindowSize(window, &windowWidth, &windowHeight);
    glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
    pixelRatio = ofMeasurePixelRatio(framebufferWidth, windowWidth);
    pixelScale = ofMeasurePixelScale(framebufferWidth, windowWidth);
    if (pixelRatio > 1) {
        glfwSetWindowSize(window, ofPointsForPixels(requestedWidth, pixelRatio),
                          ofPointsForPixels(requestedHeight, pixelRatio));
        // The first reading belongs to the size before the change, so the framebuffer is read
        // again.
        glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
    }
    fitter = std::make_unique<ofWindowFitter>(ofWindowPoints{requestedWidth, requestedHeight}, pixelRatio);
}

// Once the events of a pass are handled, where the surface changed: measures it again, sizes the
// window anew where its pixel ratio changed (a Wayland surface learns its scale only once shown,
// and again whenever the compositor or the output under it changes it), and reports the surface's
// size to the application. Deciding only once the events are in overrules a compositor's own
// resize sent with the scale change too (kwin fitting the window into an output grown smaller in
// points, sway clamping it to one).
void ofAppGLFWWindow::settleSurface() {
    if (!surfaceChanged) {
        return;
    }
    surfaceChanged = false;
    ofWindowPoints windowSize;
    glfwGetWindowSize(window, &windowSize.width, &windowSize.height);
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    // The flag is already cleared, so the earlier sizes and ratio stand until another resize or
    // scale event sets it again.
    if (windowSize.width <= 0 || windowSize.height <= 0 || width <= 0 || height <= 0) {
        return;  // no surface to measure (GLFW reports 0 x 0 for a window it has no size for)
    }
    const double ratio = ofMeasurePixelRatio(width, windowSize.width);
    const ofWindowPoints fit = fitter->settle(passes, ratio, windowSize);
    pixelRatio = ratio;
    pixelScale = ofMeasurePixelScale(width, windowSize.width);
    // A width of 0 or less from the fitter means the window keeps its size. Otherwise width and
    // height are read again, so the application hears only of the final size.
    if (fit.width > 0) {
        glfwSetWindowSize(window, fit.width, fit.height);
        glfwGetFramebufferSize(window, &width, &height);
        surfaceChanged = false;  // that change is the one asked for, measured here
    }
    // Stored before the application is called, so getWidth() and getHeight() already agree with
    // what windowResized() is told.
    framebufferWidth = width;
    framebufferHeight = height;
    if (application) {
        application->windowResized(width, height);
    }
}

void ofAppGLFWWindow::connectCallbacks() {
    glfwSetCursorPosCallback(window, cursorPosCallback);
    glfwSetMouseButtonCallback(window, mouseButtonCallback);
    glfwSetScrollCallback(window, scrollCallback);
    glfwSetCursorEnterCallback(window, cursorEnterCallback);
    glfwSetKeyCallback(window, keyCallback);
    glfwSetFramebufferSizeCallback(window, framebufferSizeCallback);
    glfwSetWindowContentScaleCallback(window, contentScaleCallback);
    glfwSetDropCallback(window, dropCallback);
    glfwSetWindowCloseCallback(window, closeCallback);
}

// X11 keeps the driver's vertical sync. On Wayland the kit paces the frames itself: Mesa's swap
// with interval 1 waits without a bound for a frame callback that a hidden surface never gets.
void ofAppGLFWWindow::startFramePacing(bool verticalSync) {
    if (ofCurrentWindowPlatform() == ofWindowPlatform::wayland) {
        // The pacer holds the window's surface and a lambda that uses this object, so close()
        // drops it before the window is destroyed.
        framePacer = std::make_unique<ofWaylandFramePacer>(ofWaylandDisplay(), ofWaylandSurface(window), verticalSync,
                                                           [this] { return glfwWindowShouldClose(window) != 0; });
        // GLFW's own interval of 1 is used here only when vertical sync is wanted and the pacer is
        // not pacing; with a working pacer, the swap must not wait as well.
        glfwSwapInterval(verticalSync && !framePacer->isPacing() ? 1 : 0);
        return;
    }
    glfwSwapInterval(verticalSync ? 1 : 0);
}

// The application is not owned and may be null, which is checked before each call. It must outlive
// its use here or be replaced first.
void ofAppGLFWWindow::setApp(ofBaseApp* newApplication) { application = newApplication; }

// Holds one listener; a new one replaces the last, and an empty one turns it off.
void ofAppGLFWWindow::setKeyPressedListener(std::function<void(int)> listener) {
    keyPressedListener = std::move(listener);
}

// The GL context and the id the kit records for it change together; setting one without the other
// would leave the kit's record wrong.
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
    // Shown after the application's first update, and only once.
    if (window && !shown) {
        glfwShowWindow(window);
        shown = true;
    }
}

void ofAppGLFWWindow::draw() {
    if (!window) {
        return;
    }
    // The size is in framebuffer pixels, not window points. The drawing goes to whichever context
    // is current, so with several windows makeContextCurrent() comes first.
    renderer.startRender(getWidth(), getHeight());
    if (application) {
        application->draw();
    }
    if (framePacer) {
        framePacer->beforeSwap();
    }
    glfwSwapBuffers(window);
    if (framePacer) {
        framePacer->afterSwap();
    }
}

// One pass: GLFW runs the callbacks for waiting events, which record input at once but only mark a
// changed surface, and settleSurface() then acts on that mark once.
void ofAppGLFWWindow::pollEvents() {
    // GLFW's Wayland event loop spins for ever on a failed connection that has events left: the
    // kit reads first, and leaves GLFW out once the compositor has gone; a compositor that goes
    // during GLFW's own read ends the game from the pacer's watch.
    if (framePacer && !framePacer->readPendingEvents()) {
        displayLost();
        return;
    }
    if (framePacer) {
        framePacer->runPoll(glfwPollEvents);
    } else {
        glfwPollEvents();
    }
    // Counted before settling, so the fitter is given the number of the pass whose events have
    // just been handled.
    ++passes;
    settleSurface();
}

// May be reached on every later poll while the window stays open, so the error line is logged only
// once.
void ofAppGLFWWindow::displayLost() {
    if (!displayLostReported) {
        displayLostReported = true;
        ofLogError(moduleName, ofDisplayLostMessage);
    }
    setWindowShouldClose();
}

// True without a window, so a loop waiting on it also ends after close() or a failed setup().
bool ofAppGLFWWindow::getWindowShouldClose() const { return !window || glfwWindowShouldClose(window); }

void ofAppGLFWWindow::setWindowShouldClose() {
    if (!window) {
        return;
    }
    // Setting the flag does not run GLFW's close callback, so the application is told here.
    glfwSetWindowShouldClose(window, GLFW_TRUE);
    if (application) {
        application->exit();
    }
}

// Can be called again without effect, as the destructor does after an explicit close. The context
// id and the pacer go while the window still exists, and the pointer is cleared last.
void ofAppGLFWWindow::close() {
    if (!window) {
        return;
    }
    ofForgetGLContext(contextId);
    framePacer.reset();
    glfwHideWindow(window);
    glfwDestroyWindow(window);
    window = nullptr;
}

bool ofAppGLFWWindow::isVisible() const {
    return window && glfwGetWindowAttrib(window, GLFW_VISIBLE) == GLFW_TRUE;
}

// In framebuffer pixels as last measured, so a resize shows only once settleSurface() has run; 0
// without a window. The height works the same way.
int ofAppGLFWWindow::getWidth() const { return window ? framebufferWidth : 0; }

int ofAppGLFWWindow::getHeight() const { return window ? framebufferHeight : 0; }

// glfwTerminate destroys any window still open, while its object would keep the old pointer, so
// close the windows before this.
void ofAppGLFWWindow::terminateWindowSystem() {
    if (windowSystemStarted) {
        glfwTerminate();
        windowSystemStarted = false;
    }
}

// Empty until GLFW has started, because the current platform can be asked for only after glfwInit.
std::string ofAppGLFWWindow::getPlatformName() {
    return windowSystemStarted ? ofWindowPlatformName(ofCurrentWindowPlatform()) : "";
}

std::vector<std::string> ofAppGLFWWindow::getSupportedPlatforms() {
    std::vector<std::string> names;
    for (const ofWindowPlatform platform : ofSupportedWindowPlatforms()) {
        names.emplace_back(ofWindowPlatformName(platform));
    }
    return names;
}

// GLFW reports points; the application gets pixels, the unit of getWidth(). The position is kept
// even with no application set, because button and drop events carry none of their own.
void ofAppGLFWWindow::onCursorMoved(double x, double y) {
    cursorX = ofPointsToPixels(x, pixelRatio);
    cursorY = ofPointsToPixels(y, pixelRatio);
    if (!application) {
        return;
    }
    if (buttonsHeld > 0) {
        application->notifyMouseDragged(cursorX, cursorY, lastButton);
    } else {
        application->notifyMouseMoved(cursorX, cursorY);
    }
}

void ofAppGLFWWindow::onMouseButton(int button, bool pressed) {
    const int kitButton = toKitButton(button);
    // A release whose press this window never saw leaves the count at 0 instead of taking it to
    // -1, so later drags are still told from moves.
    if (pressed) {
        ++buttonsHeld;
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
        application->notifyMouseScrolled(static_cast<float>(x), static_cast<float>(y));
    }
}

void ofAppGLFWWindow::onCursorEntered(bool entered) {
    if (!application) {
        return;
    }
    double x = 0;
    double y = 0;
    // The enter event has no position, so it is asked for here; cursorX and cursorY are left
    // alone.
    glfwGetCursorPos(window, &x, &y);
    if (entered) {
        application->notifyMouseEntered(ofPointsToPixels(x, pixelRatio), ofPointsToPixels(y, pixelRatio));
    } else {
        application->notifyMouseExited(ofPointsToPixels(x, pixelRatio), ofPointsToPixels(y, pixelRatio));
    }
}

// The application hears of a press before the listener does; releases go to the application alone.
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
    if (keyPressedListener) {
        keyPressedListener(kitKey);
    }
}

// The cursor is counted at the ratio of the moment; the window is sized once the pass's events are in.
void ofAppGLFWWindow::onFramebufferResized(int width, int /*height*/) {
    int windowWidth = 0;
    int windowHeight = 0;
    glfwGetWindowSize(window, &windowWidth, &windowHeight);
    // A size of 0, as for a minimized window, gives no ratio, so the last one stays.
    if (windowWidth > 0 && width > 0) {
        pixelRatio = ofMeasurePixelRatio(width, windowWidth);
    }
    surfaceChanged = true;
}

// The framebuffer's size may not have changed yet, so this only marks the surface for measuring
// after the pass.
void ofAppGLFWWindow::onContentScaleChanged() { surfaceChanged = true; }

void ofAppGLFWWindow::onDrop(int count, const char** paths) {
    if (!application) {
        return;
    }
    ofDragInfo info;
    // GLFW's path array is valid only until the callback returns.
    info.files.assign(paths, paths + count);
    info.x = cursorX;
    info.y = cursorY;
    application->dragEvent(info);
}

// GLFW has already set the close flag before this callback, so only the application needs telling.
void ofAppGLFWWindow::onCloseRequested() {
    if (application) {
        application->exit();
    }
}
