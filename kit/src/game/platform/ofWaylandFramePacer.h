// Frame pacing of the window's Wayland surface by the kit itself, in the game's process: one frame
// per frame callback of the compositor, waited for on a queue of the kit's own with a bound, so that
// a surface the compositor does not show (minimised, on another workspace or a sleeping output)
// slows the loop down instead of stopping it, and a signal or a close request cuts any wait short.
// Mesa's own pacing (swap interval 1) waits for the callback without a bound; it stays off here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

struct wl_display;
struct wl_surface;
struct wl_event_queue;
struct wl_proxy;
struct ofWaylandClient;
class ofWaylandPollGuard;

class ofWaylandFramePacer {
public:
    // The loop's rate while the compositor sends no frame callbacks: below any output's refresh.
    static constexpr int hiddenFrameIntervalMs = 100;

    // Paces the frames where `pace` (vertical sync) is on; watches the connection in any case.
    // `stopWaiting` tells whether a wait should end at once (a close was asked for); it is asked
    // after every event that reaches the window.
    ofWaylandFramePacer(wl_display* display, wl_surface* surface, bool pace, std::function<bool()> stopWaiting);
    ~ofWaylandFramePacer();
    ofWaylandFramePacer(const ofWaylandFramePacer&) = delete;
    ofWaylandFramePacer& operator=(const ofWaylandFramePacer&) = delete;

    // False where the frames are not paced here: vertical sync off, or no Wayland library to
    // pace them with (then the driver's swap interval has to do).
    bool isPacing() const { return queue != nullptr && pace; }

    // Before the buffer swap: asks for the frame callback of the commit that the swap makes,
    // unless the last one is still to come.
    void beforeSwap();
    // After the swap: waits for that callback, at most hiddenFrameIntervalMs, handing every other
    // event that comes meanwhile to the window's handlers.
    void afterSwap();

    // Whether the connection to the compositor has failed (it went away, or broke the protocol).
    bool connectionLost() const;
    // Reads and handles what the compositor has sent, without waiting; false once the connection
    // has failed. GLFW's own event loop spins for ever on a failed connection with events left.
    bool readPendingEvents();
    // Runs GLFW's poll of the events, watched so that a poll stuck on a failed connection ends
    // the game (ofWaylandPollGuard).
    void runPoll(const std::function<void()>& poll);

private:
    // Waits until the frame callback came, `timeoutMs` passed, stopWaiting() said so or the
    // connection failed.
    void waitForFrame(int timeoutMs);
    bool readOnce(int timeoutMs);
    bool dispatchAll();
    void release();
    static void onFrameDone(void* data, wl_proxy* callback, std::uint32_t time);

    const ofWaylandClient* wl = nullptr;
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_proxy* surfaceOnQueue = nullptr;
    wl_proxy* pendingFrame = nullptr;
    bool pace = false;
    std::function<bool()> stopWaiting;
    std::unique_ptr<ofWaylandPollGuard> pollGuard;
};
