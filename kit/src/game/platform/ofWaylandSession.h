// What the environment says about a Wayland session, found out before GLFW starts: whether a
// compositor answers where the Wayland client library would look, within a bound, and whether GLFW
// can run on it; and whether libdecor has a plugin to draw window frames with. Game's process.
#pragma once

enum class ofWaylandCompositor {
    absent,        // nothing to connect to: no socket, nobody listening, or no Wayland library
    unresponsive,  // a socket that gives no Wayland answer within the bound, or a broken one
    hungUp,        // a compositor that answers once and then hangs up, or stops answering
    unusable,      // a compositor without what GLFW needs (a seat, the XDG shell)
    usable,
};

// How long the probe waits for a compositor's first answer. mutter, sway and weston answer within
// a few milliseconds, also while they start up a client's worth of work.
constexpr int ofWaylandProbeTimeoutMs = 1000;

// Asks the compositor named by WAYLAND_DISPLAY (and XDG_RUNTIME_DIR) for its globals and then for
// a second round trip, waiting at most `timeoutMs` for both, and less when a termination signal
// arrives (then: absent).
ofWaylandCompositor ofFindWaylandCompositor(int timeoutMs = ofWaylandProbeTimeoutMs);

// Whether libdecor, where installed, has a plugin that can draw window frames here: one at all,
// and a runtime folder for the gtk plugin's GTK, which otherwise fails with lines on stderr.
bool ofLibdecorCanDrawFrames();
