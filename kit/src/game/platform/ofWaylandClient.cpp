// libwayland-client opened at run time for the kit's own Wayland calls, in the game's process.
#include "game/platform/ofWaylandClient.h"

#include "ofLog.h"
#include "shared/ofSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include <dlfcn.h>
#include <poll.h>

namespace {

// One switch for the whole process, not one per connection: whoever turns it on must turn it off
// again.
bool quiet = false;

void logLibraryMessage(const char* format, va_list arguments) {
    if (quiet) {
        return;
    }
    char message[512];
    // Cuts a message at 511 characters and still ends it with a null.
    std::vsnprintf(message, sizeof message, format, arguments);
    std::string text = message;
    // Drops the line end the library puts on its messages: "error \n" is logged as "error".
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    ofLogWarning("wayland", text);
}

template <typename Function>
bool find(void* library, const char* name, Function& function) {
    // The cast checks nothing, so the name must belong to the function whose signature the member
    // declares.
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// All or nothing: one missing symbol makes the load fail and closes the library. The client may
// then hold stale pointers, which is why ofWaylandClientLibrary() gives out nullptr.
bool load(ofWaylandClient& client) {
    void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        return false;
    }
    using SetLogHandler = void (*)(void (*)(const char*, va_list));
    SetLogHandler setLogHandler = nullptr;
    // These two are data, not functions, so they are looked up directly and tested at the end of
    // the chain.
    client.registryInterface = static_cast<const wl_interface*>(dlsym(library, "wl_registry_interface"));
    client.callbackInterface = static_cast<const wl_interface*>(dlsym(library, "wl_callback_interface"));
    const bool complete =
        find(library, "wl_display_connect_to_fd", client.connectToFd) &&
        find(library, "wl_display_disconnect", client.disconnect) &&
        find(library, "wl_display_get_fd", client.getFd) && find(library, "wl_display_get_error", client.getError) &&
        find(library, "wl_display_flush", client.flush) &&
        find(library, "wl_display_prepare_read", client.prepareRead) &&
        find(library, "wl_display_dispatch_pending", client.dispatchPending) &&
        find(library, "wl_display_prepare_read_queue", client.prepareReadQueue) &&
        find(library, "wl_display_read_events", client.readEvents) &&
        find(library, "wl_display_cancel_read", client.cancelRead) &&
        find(library, "wl_display_dispatch_queue_pending", client.dispatchQueuePending) &&
        find(library, "wl_display_create_queue", client.createQueue) &&
        find(library, "wl_event_queue_destroy", client.destroyQueue) &&
        find(library, "wl_proxy_marshal_flags", client.marshalFlags) &&
        find(library, "wl_proxy_add_listener", client.addListener) &&
        find(library, "wl_proxy_destroy", client.destroy) && find(library, "wl_proxy_get_version", client.getVersion) &&
        find(library, "wl_proxy_create_wrapper", client.createWrapper) &&
        find(library, "wl_proxy_wrapper_destroy", client.destroyWrapper) &&
        find(library, "wl_proxy_set_queue", client.setQueue) &&
        find(library, "wl_log_set_handler_client", setLogHandler) && client.registryInterface &&
        client.callbackInterface;
    if (!complete) {
        dlclose(library);
        return false;
    }
    // The library's default handler writes to stderr.
    setLogHandler(logLibraryMessage);
    return true;
}

}  // namespace

const ofWaylandClient* ofWaylandClientLibrary() {
    // Loading is tried once, on the first call, and the result is kept, failure included.
    static ofWaylandClient client{};
    static const bool loaded = load(client);
    return loaded ? &client : nullptr;
}

void ofSetWaylandClientQuiet(bool beQuiet) { quiet = beQuiet; }

int ofWaitForWaylandEvents(int fd, int timeoutMs) {
    sigset_t termination;
    sigemptyset(&termination);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGABRT}) {
        sigaddset(&termination, signalNumber);
    }
    sigset_t previous;
    // Blocked before the pending check: a signal that comes after the check waits until ppoll puts
    // the previous mask back, and then interrupts it instead of being missed.
    sigprocmask(SIG_BLOCK, &termination, &previous);
    int result = -1;
    if (!ofTerminationPending()) {
        pollfd entry{fd, POLLIN, 0};
        // 1500 ms becomes 1 s and 500000000 ns. A negative timeout fills this with unusable
        // values, but ppoll is then given null and waits without limit.
        timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        const int ready = ppoll(&entry, 1, timeoutMs < 0 ? nullptr : &timeout, &previous);
        if (ready > 0) {
            // May hold POLLHUP or POLLERR without POLLIN, so a positive result does not prove
            // there is data.
            result = entry.revents;
        } else if (ready == 0) {
            result = 0;
        } else {
            // An interruption by another signal, or a failed poll, reads as a timeout, so 0 can
            // come back early.
            result = errno == EINTR && ofTerminationPending() ? -1 : 0;
        }
    }
    // Every path reaches this line, so the caller's signal mask is put back whatever the result.
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return result;
}
