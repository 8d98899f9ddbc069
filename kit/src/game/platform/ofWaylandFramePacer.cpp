// The kit's frame pacing of a Wayland surface, on a private event queue; game's process.
#include "game/platform/ofWaylandFramePacer.h"

#include "shared/ofSignals.h"
#include "game/platform/ofWaylandClient.h"
#include "game/platform/ofWaylandPollGuard.h"

#include <chrono>
#include <cstdint>

namespace {

struct CallbackListener {
    void (*done)(void*, wl_proxy*, std::uint32_t);
};

const std::uint32_t surfaceFrame = 3;  // wl_surface.frame

}  // namespace

ofWaylandFramePacer::ofWaylandFramePacer(wl_display* connection, wl_surface* surface, bool paceFrames,
                                         std::function<bool()> stopWaitingCheck)
    : wl(ofWaylandClientLibrary()), display(connection), pace(paceFrames), stopWaiting(std::move(stopWaitingCheck)) {
    if (!wl || !display || !surface) {
        return;
    }
    queue = wl->createQueue(display);
    // A wrapper of the surface whose new objects (the frame callbacks) belong to the private queue,
    // so that only the kit dispatches them, and GLFW's and Mesa's queues never see them.
    surfaceOnQueue = static_cast<wl_proxy*>(wl->createWrapper(surface));
    if (!queue || !surfaceOnQueue) {
        release();
        return;
    }
    wl->setQueue(surfaceOnQueue, queue);
    pollGuard = std::make_unique<ofWaylandPollGuard>([this] { return connectionLost(); });
}

ofWaylandFramePacer::~ofWaylandFramePacer() { release(); }

void ofWaylandFramePacer::release() {
    pollGuard.reset();
    if (!wl) {
        return;
    }
    if (pendingFrame) {
        wl->destroy(pendingFrame);
        pendingFrame = nullptr;
    }
    if (surfaceOnQueue) {
        wl->destroyWrapper(surfaceOnQueue);
        surfaceOnQueue = nullptr;
    }
    if (queue) {
        wl->destroyQueue(queue);
        queue = nullptr;
    }
}

void ofWaylandFramePacer::onFrameDone(void* data, wl_proxy* callback, std::uint32_t) {
    auto& pacer = *static_cast<ofWaylandFramePacer*>(data);
    pacer.wl->destroy(callback);
    if (pacer.pendingFrame == callback) {
        pacer.pendingFrame = nullptr;
    }
}

void ofWaylandFramePacer::beforeSwap() {
    if (!isPacing() || pendingFrame || connectionLost()) {
        return;
    }
    static const CallbackListener listener{onFrameDone};
    pendingFrame = wl->marshalFlags(surfaceOnQueue, surfaceFrame, wl->callbackInterface,
                                    wl->getVersion(surfaceOnQueue), 0, nullptr);
    if (pendingFrame) {
        wl->addListener(pendingFrame, reinterpret_cast<void (**)(void)>(const_cast<CallbackListener*>(&listener)),
                        this);
    }
}

void ofWaylandFramePacer::afterSwap() {
    if (isPacing() && pendingFrame) {
        waitForFrame(hiddenFrameIntervalMs);
    }
}

bool ofWaylandFramePacer::connectionLost() const { return display && wl && wl->getError(display) != 0; }

void ofWaylandFramePacer::waitForFrame(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pendingFrame && !connectionLost() && !stopWaiting() && !ofTerminationPending()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !readOnce(static_cast<int>(left))) {
            return;
        }
    }
}

bool ofWaylandFramePacer::readPendingEvents() {
    if (!queue) {
        return true;
    }
    if (!connectionLost()) {
        readOnce(0);
    }
    return !connectionLost();
}

void ofWaylandFramePacer::runPoll(const std::function<void()>& poll) {
    if (pollGuard) {
        pollGuard->run(poll);
    } else {
        poll();
    }
}

// One read of the connection: whatever it brings goes to its queue, and both the private queue
// and the default one (GLFW's window and input handlers) are dispatched. False on a timeout, a
// termination signal or a failed connection.
bool ofWaylandFramePacer::readOnce(int timeoutMs) {
    if (!dispatchAll()) {
        return false;
    }
    while (wl->prepareReadQueue(display, queue) != 0) {
        if (!dispatchAll()) {
            return false;
        }
    }
    wl->flush(display);
    const int ready = ofWaitForWaylandEvents(wl->getFd(display), timeoutMs);
    if (ready <= 0) {
        wl->cancelRead(display);
        return false;
    }
    return wl->readEvents(display) >= 0 && dispatchAll();
}

bool ofWaylandFramePacer::dispatchAll() {
    return wl->dispatchQueuePending(display, queue) >= 0 && wl->dispatchPending(display) >= 0;
}
