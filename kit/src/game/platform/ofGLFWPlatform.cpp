// The window system under GLFW: the choice before init, the platform in use and GLFW's native
// Wayland handles, behind the one switch between GLFW 3.3 and 3.4. Game's process.
#include "game/platform/ofGLFWPlatform.h"

#include "ofLog.h"
#include "game/platform/ofWaylandSession.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

// GLFW 3.4 can hold several platforms in one library and lets the application pick one.
#if GLFW_VERSION_MAJOR > 3 || (GLFW_VERSION_MAJOR == 3 && GLFW_VERSION_MINOR >= 4)
#define OF_GLFW_HAS_PLATFORM_CHOICE 1
// GLFW's native access (glfw3native.h would also need the Wayland headers for these two).
extern "C" {
GLFWAPI struct wl_display* glfwGetWaylandDisplay(void);
GLFWAPI struct wl_surface* glfwGetWaylandWindow(GLFWwindow* window);
}
#else
#define OF_GLFW_HAS_PLATFORM_CHOICE 0
#endif

const char* const ofDisplayLostMessage = "the connection to the display is lost";

namespace {

const char* const moduleName = "ofAppGLFWWindow";

int endOnLostX11Connection(void*) { ofEndOnLostDisplay(); }

// Xlib's XErrorEvent, as <X11/Xlib.h> lays it out (the kit builds without the X headers).
struct X11ErrorEvent {
    int type;
    void* display;
    unsigned long resourceId;
    unsigned long serial;
    unsigned char errorCode;
    unsigned char requestCode;
    unsigned char minorCode;
};
using X11ErrorHandler = int (*)(void*, X11ErrorEvent*);
X11ErrorHandler previousErrorHandler = nullptr;

// A server that is going away takes the window first (XWayland as its compositor ends): the next
// drawing into it fails with BadDrawable or BadWindow before the connection breaks. Any other error
// is Xlib's to report, as before.
int endOnLostWindow(void* display, X11ErrorEvent* error) {
    const unsigned char badWindow = 3;
    const unsigned char badDrawable = 9;
    if (error->errorCode == badWindow || error->errorCode == badDrawable) {
        ofEndOnLostDisplay();
    }
    return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

template <typename Function>
Function x11Function(const char* name) {
    // GLFW has loaded libX11 (linked, or opened at run time by GLFW 3.4); the kit takes it as is.
    void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) {
        return nullptr;
    }
    const auto function = reinterpret_cast<Function>(dlsym(library, name));
    dlclose(library);
    return function;
}

#if OF_GLFW_HAS_PLATFORM_CHOICE
ofWindowPlatform toKitPlatform(int platform) {
    switch (platform) {
    case GLFW_PLATFORM_WAYLAND: return ofWindowPlatform::wayland;
    case GLFW_PLATFORM_X11: return ofWindowPlatform::x11;
    default: return ofWindowPlatform::none;
    }
}

ofWindowPlatform choosePlatform() {
    if (glfwPlatformSupported(GLFW_PLATFORM_WAYLAND)) {
        switch (ofFindWaylandCompositor()) {
        case ofWaylandCompositor::usable: return ofWindowPlatform::wayland;
        case ofWaylandCompositor::unusable:
            ofLogWarning(moduleName, "the Wayland compositor offers no seat or no XDG shell; trying X11");
            break;
        case ofWaylandCompositor::unresponsive:
            ofLogWarning(moduleName, "the Wayland socket gives no compositor's answer within " +
                                         std::to_string(ofWaylandProbeTimeoutMs) + " ms; trying X11");
            break;
        case ofWaylandCompositor::hungUp:
            ofLogWarning(moduleName, "the Wayland compositor hangs up after its first answer; trying X11");
            break;
        case ofWaylandCompositor::absent: break;
        }
    }
    return glfwPlatformSupported(GLFW_PLATFORM_X11) ? ofWindowPlatform::x11 : ofWindowPlatform::none;
}
#endif

}  // namespace

// The frame's lines are whole (they are written between calls of the window system's library);
// they are flushed, then the kit's line, then the end: the game keeps nothing that needs saving,
// and the decoder process dies with it.
void ofEndOnLostDisplay() {
    std::cout.flush();
    std::fflush(stdout);
    ofLogError(moduleName, ofDisplayLostMessage);
    _exit(0);
}

ofWindowPlatform ofPrepareWindowPlatform() {
#if OF_GLFW_HAS_PLATFORM_CHOICE
    const ofWindowPlatform platform = choosePlatform();
    if (platform == ofWindowPlatform::none) {
        return platform;
    }
    glfwInitHint(GLFW_PLATFORM, platform == ofWindowPlatform::wayland ? GLFW_PLATFORM_WAYLAND : GLFW_PLATFORM_X11);
    if (platform == ofWindowPlatform::wayland) {
        if (!ofLibdecorCanDrawFrames()) {
            // libdecor that cannot draw says so on stderr and draws no title bar; GLFW's own frame
            // (or the compositor's) does better there, and silently.
            glfwInitHint(GLFW_WAYLAND_LIBDECOR, GLFW_WAYLAND_DISABLE_LIBDECOR);
        } else {
            // The gtk plugin's GTK would look for the accessibility bus, and without one print a
            // warning; the game has no widgets for it to make accessible.
            setenv("NO_AT_BRIDGE", "1", 0);
        }
    }
    return platform;
#else
    return ofSupportedWindowPlatforms().front();
#endif
}

ofWindowPlatform ofCurrentWindowPlatform() {
#if OF_GLFW_HAS_PLATFORM_CHOICE
    return toKitPlatform(glfwGetPlatform());
#else
    return ofSupportedWindowPlatforms().front();
#endif
}

std::vector<ofWindowPlatform> ofSupportedWindowPlatforms() {
    std::vector<ofWindowPlatform> platforms;
#if OF_GLFW_HAS_PLATFORM_CHOICE
    for (const int platform : {GLFW_PLATFORM_WAYLAND, GLFW_PLATFORM_X11}) {
        if (glfwPlatformSupported(platform)) {
            platforms.push_back(toKitPlatform(platform));
        }
    }
#else
    // Before 3.4 a build holds one platform, named in its version string.
    const std::string version = glfwGetVersionString();
    platforms.push_back(version.find("Wayland") != std::string::npos ? ofWindowPlatform::wayland
                                                                      : ofWindowPlatform::x11);
#endif
    return platforms;
}

const char* ofWindowPlatformName(ofWindowPlatform platform) {
    switch (platform) {
    case ofWindowPlatform::wayland: return "wayland";
    case ofWindowPlatform::x11: return "x11";
    case ofWindowPlatform::none: break;
    }
    return "";
}

wl_display* ofWaylandDisplay() {
#if OF_GLFW_HAS_PLATFORM_CHOICE
    return ofCurrentWindowPlatform() == ofWindowPlatform::wayland ? glfwGetWaylandDisplay() : nullptr;
#else
    return nullptr;
#endif
}

wl_surface* ofWaylandSurface(GLFWwindow* window) {
#if OF_GLFW_HAS_PLATFORM_CHOICE
    return ofCurrentWindowPlatform() == ofWindowPlatform::wayland ? glfwGetWaylandWindow(window) : nullptr;
#else
    (void)window;
    return nullptr;
#endif
}

void ofEndOnLostX11Connection() {
    using IOErrorHandler = int (*)(void*);
    if (const auto setIOErrorHandler = x11Function<IOErrorHandler (*)(IOErrorHandler)>("XSetIOErrorHandler")) {
        setIOErrorHandler(endOnLostX11Connection);
    }
}

void ofEndOnLostX11Window() {
    if (const auto setErrorHandler = x11Function<X11ErrorHandler (*)(X11ErrorHandler)>("XSetErrorHandler")) {
        const X11ErrorHandler previous = setErrorHandler(endOnLostWindow);
        if (previous != endOnLostWindow) {
            previousErrorHandler = previous;
        }
    }
}
