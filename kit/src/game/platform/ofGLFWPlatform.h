// Which window system GLFW runs on, and the native handles the kit needs of it: the one place that
// knows GLFW 3.3 (one platform per build) from 3.4 (several, chosen before init). Game's process.
#pragma once

#include <vector>

struct GLFWwindow;
struct wl_display;
struct wl_surface;

enum class ofWindowPlatform { none, x11, wayland };

// Picks the platform before glfwInit and gives GLFW the hints for it: native Wayland where a
// compositor answers that GLFW can run on, X11 otherwise (also with no display at all, so that
// the failure is GLFW's own logged error). none when this GLFW has nothing left to offer.
ofWindowPlatform ofPrepareWindowPlatform();

// The platform GLFW runs on; only after glfwInit.
ofWindowPlatform ofCurrentWindowPlatform();

// The platforms this build of GLFW can run on.
std::vector<ofWindowPlatform> ofSupportedWindowPlatforms();

const char* ofWindowPlatformName(ofWindowPlatform platform);

// GLFW's Wayland connection and a window's surface; nullptr off Wayland.
wl_display* ofWaylandDisplay();
wl_surface* ofWaylandSurface(GLFWwindow* window);

// The kit's error line for a display connection that has gone (the server or compositor ended).
extern const char* const ofDisplayLostMessage;

// Ends the game at once, from inside whatever call found the display gone: the kit's error line
// and status 0.
[[noreturn]] void ofEndOnLostDisplay();

// From now on a failed X connection ends the game at once, with the kit's error line and status
// 0, in place of Xlib's own line and status 1 (Xlib allows no return from a lost connection).
void ofEndOnLostX11Connection();
// The same for the window: drawing into one that the X server has taken away. GLFW 3.3 sets
// Xlib's default error handler back after its own checks, so this comes once the window exists.
void ofEndOnLostX11Window();
