// A watch over GLFW's poll of the Wayland connection, in the game's process (one thread of its
// own). GLFW 3.4's event loop retries for ever once the connection has failed with events still
// queued; the kit reads and checks the connection before every poll, but the compositor can go
// between that read and GLFW's own. Should a poll then not come back, the watch ends the game as a
// lost X connection does: the kit's line and status 0.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class ofWaylandPollGuard {
public:
    // How often the watch looks: a poll found in the same round twice running, on a failed
    // connection, has been stuck for at least this long.
    static constexpr int lookIntervalMs = 50;

    // `connectionLost` is asked from the watch's thread: it must be safe to call from any thread.
    explicit ofWaylandPollGuard(std::function<bool()> connectionLost);
    ~ofWaylandPollGuard();
    ofWaylandPollGuard(const ofWaylandPollGuard&) = delete;
    ofWaylandPollGuard& operator=(const ofWaylandPollGuard&) = delete;

    // Runs poll() under the watch.
    void run(const std::function<void()>& poll);

private:
    void watch();

    std::function<bool()> connectionLost;
    // Odd while a poll runs; one more at every start and end of one.
    std::atomic<std::uint64_t> round{0};
    std::mutex mutex;
    std::condition_variable stopRequested;
    bool stopping = false;
    std::thread watcher;
};
