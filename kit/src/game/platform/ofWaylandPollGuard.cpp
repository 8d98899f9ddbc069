// The watch over GLFW's Wayland poll: a thread of the game's process that ends the game when a
// poll stays stuck on a failed connection.
#include "game/platform/ofWaylandPollGuard.h"

#include "game/platform/ofGLFWPlatform.h"

#include <chrono>
#include <csignal>

#include <pthread.h>

ofWaylandPollGuard::ofWaylandPollGuard(std::function<bool()> lost) : connectionLost(std::move(lost)) {
    // The watch takes no signals: a termination signal has to reach the main thread, whose waits
    // it cuts short.
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    watcher = std::thread([this] { watch(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ofWaylandPollGuard::~ofWaylandPollGuard() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    stopRequested.notify_one();
    watcher.join();
}

void ofWaylandPollGuard::run(const std::function<void()>& poll) {
    ++round;
    poll();
    ++round;
}

void ofWaylandPollGuard::watch() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopRequested.wait_for(lock, std::chrono::milliseconds(lookIntervalMs), [this] { return stopping; })) {
        const std::uint64_t now = round;
        if (now % 2 == 1 && now == seen && connectionLost()) {
            ofEndOnLostDisplay();
        }
        seen = now;
    }
}
