// The passes of the frame loop and the frame's end, and their listeners.
#include "game/app/ofPass.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

namespace {

// The listeners of one event, in the order they registered. Plain data, with no destructor: passes
// may end among static objects. The kit's parts register one listener or two.
class Listeners {
public:
    void add(void (*listener)()) {
        if (std::find(listeners, listeners + count, listener) == listeners + count) {
            assert(count < maxListeners);
            listeners[count++] = listener;
        }
    }
    void call() const {
        for (std::size_t i = 0; i < count; ++i) {
            listeners[i]();
        }
    }

private:
    static constexpr std::size_t maxListeners = 8;
    void (*listeners[maxListeners])() = {};
    std::size_t count = 0;
};

int openPasses = 0;
Listeners passEndListeners;
Listeners frameEndListeners;

}  // namespace

ofPass::ofPass() { ++openPasses; }

ofPass::~ofPass() {
    if (--openPasses == 0) {
        passEndListeners.call();
    }
}

bool ofPass::open() { return openPasses > 0; }

void ofPass::onEnd(void (*listener)()) { passEndListeners.add(listener); }

void ofAddFrameEndListener(void (*listener)()) { frameEndListeners.add(listener); }

void ofEndFrame() { frameEndListeners.call(); }
