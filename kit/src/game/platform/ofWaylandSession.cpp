// The Wayland probe before GLFW starts, and the look for a libdecor plugin; game's process. The
// probe speaks to the socket through libwayland-client itself, with a deadline of its own: the
// library's own round trip would wait for ever on a socket that accepts and stays silent.
#include "game/platform/ofWaylandSession.h"

#include "shared/ofSignals.h"
#include "game/platform/ofWaylandClient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The socket that the Wayland client library would connect to, or "" where it would only print a
// complaint: a relative WAYLAND_DISPLAY needs an absolute XDG_RUNTIME_DIR to stand in.
std::string socketPath() {
    const std::string name = environmentValue("WAYLAND_DISPLAY");
    if (name.empty() || name.front() == '/') {
        return name;
    }
    const std::string runtimeDir = environmentValue("XDG_RUNTIME_DIR");
    if (runtimeDir.empty() || runtimeDir.front() != '/') {
        return "";
    }
    return runtimeDir + "/" + name;
}

// A compositor that starts its client itself hands it a connected socket in WAYLAND_SOCKET.
bool inheritedSocket() {
    const std::string number = environmentValue("WAYLAND_SOCKET");
    if (number.empty()) {
        return false;
    }
    char* end = nullptr;
    const long fd = std::strtol(number.c_str(), &end, 10);
    struct stat status {};
    return *end == '\0' && fd >= 0 && fstat(static_cast<int>(fd), &status) == 0 && S_ISSOCK(status.st_mode);
}

const int busySocket = -2;

// A connected non-blocking socket, busySocket or -1. Non-blocking, so that a compositor too busy to take new
// clients (its backlog full) cannot stall the start.
int connectTo(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // EAGAIN: a listener whose backlog is full, one that takes no clients (a hung compositor).
        const int result = errno == EAGAIN ? busySocket : -1;
        close(fd);
        return result;
    }
    return fd;
}

struct Answer {
    bool compositor = false;
    bool shell = false;
    bool seat = false;
    bool complete = false;  // the sync after get_registry came back: every global has been announced
};

void onGlobal(void* data, wl_proxy*, std::uint32_t, const char* interface, std::uint32_t) {
    Answer& answer = *static_cast<Answer*>(data);
    answer.compositor |= std::strcmp(interface, "wl_compositor") == 0;
    answer.shell |= std::strcmp(interface, "xdg_wm_base") == 0;
    answer.seat |= std::strcmp(interface, "wl_seat") == 0;
}

void onGlobalRemove(void*, wl_proxy*, std::uint32_t) {}

void onSyncDone(void* data, wl_proxy*, std::uint32_t) { static_cast<Answer*>(data)->complete = true; }

struct RegistryListener {
    void (*global)(void*, wl_proxy*, std::uint32_t, const char*, std::uint32_t);
    void (*globalRemove)(void*, wl_proxy*, std::uint32_t);
};
struct CallbackListener {
    void (*done)(void*, wl_proxy*, std::uint32_t);
};
const RegistryListener registryListener{onGlobal, onGlobalRemove};
const CallbackListener syncListener{onSyncDone};

template <typename Listener>
int listen(const ofWaylandClient& wl, wl_proxy* proxy, const Listener& listener, void* data) {
    return wl.addListener(proxy, reinterpret_cast<void (**)(void)>(const_cast<Listener*>(&listener)), data);
}

// Reads the compositor's answers into `answer` until the sync comes back, the connection fails,
// the deadline passes or a termination signal arrives. True only for a complete answer.
bool awaitAnswer(const ofWaylandClient& wl, wl_display* display, const Answer& answer, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = wl.getFd(display);
    while (!answer.complete) {
        while (wl.prepareRead(display) != 0) {
            if (wl.dispatchPending(display) < 0) {
                return false;
            }
        }
        if (wl.flush(display) < 0 && errno != EAGAIN) {
            wl.cancelRead(display);
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        const int ready = left > 0 ? ofWaitForWaylandEvents(fd, static_cast<int>(left)) : 0;
        if (ready <= 0) {
            wl.cancelRead(display);
            return false;
        }
        if (wl.readEvents(display) < 0 || wl.dispatchPending(display) < 0) {
            return false;
        }
    }
    return true;
}

// What the compositor on `fd` (taken over) offers, asked with a deadline.
ofWaylandCompositor ask(int fd, int timeoutMs) {
    const ofWaylandClient* wl = ofWaylandClientLibrary();
    if (!wl) {
        close(fd);
        return ofWaylandCompositor::absent;
    }
    wl_display* display = wl->connectToFd(fd);
    if (!display) {
        close(fd);
        return ofWaylandCompositor::absent;
    }
    ofSetWaylandClientQuiet(true);
    Answer answer;
    auto* displayProxy = reinterpret_cast<wl_proxy*>(display);
    const std::uint32_t sync = 0;         // wl_display.sync
    const std::uint32_t getRegistry = 1;  // wl_display.get_registry
    const std::uint32_t version = wl->getVersion(displayProxy);
    wl_proxy* registry = wl->marshalFlags(displayProxy, getRegistry, wl->registryInterface, version, 0, nullptr);
    wl_proxy* done = wl->marshalFlags(displayProxy, sync, wl->callbackInterface, version, 0, nullptr);
    const auto start = std::chrono::steady_clock::now();
    bool answered = false;
    if (registry && done && listen(*wl, registry, registryListener, &answer) == 0 &&
        listen(*wl, done, syncListener, &answer) == 0) {
        answered = awaitAnswer(*wl, display, answer, timeoutMs);
    }
    // A second round trip: a compositor that hangs up after its first answer (crashing, or
    // refusing the client) would fail GLFW only later, inside EGL, and leave it spinning.
    bool answeredAgain = false;
    wl_proxy* again = nullptr;
    if (answered) {
        again = wl->marshalFlags(displayProxy, sync, wl->callbackInterface, version, 0, nullptr);
        const auto left = timeoutMs - std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start).count();
        Answer echo;
        answeredAgain = again && listen(*wl, again, syncListener, &echo) == 0 &&
                        awaitAnswer(*wl, display, echo, static_cast<int>(std::max<long long>(left, 1)));
    }
    for (wl_proxy* proxy : {registry, done, again}) {
        if (proxy) {
            wl->destroy(proxy);
        }
    }
    wl->disconnect(display);
    ofSetWaylandClientQuiet(false);
    if (!answered) {
        return ofWaylandCompositor::unresponsive;
    }
    if (!answeredAgain) {
        return ofWaylandCompositor::hungUp;
    }
    return answer.compositor && answer.shell && answer.seat ? ofWaylandCompositor::usable
                                                            : ofWaylandCompositor::unusable;
}

}  // namespace

ofWaylandCompositor ofFindWaylandCompositor(int timeoutMs) {
    if (inheritedSocket()) {
        return ofWaylandCompositor::usable;  // handed over for one connection only: not to be tried
    }
    const int fd = connectTo(socketPath());
    if (fd < 0) {
        return fd == busySocket ? ofWaylandCompositor::unresponsive : ofWaylandCompositor::absent;
    }
    const ofWaylandCompositor found = ask(fd, timeoutMs);
    // Cut short by a termination signal: no finding to report, the game is ending.
    const bool cutShort = found == ofWaylandCompositor::unresponsive || found == ofWaylandCompositor::hungUp;
    return cutShort && ofTerminationPending() ? ofWaylandCompositor::absent : found;
}

bool ofLibdecorCanDrawFrames() {
    const std::string runtimeDir = environmentValue("XDG_RUNTIME_DIR");
    struct stat status {};
    if (runtimeDir.empty() || runtimeDir.front() != '/' || stat(runtimeDir.c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode)) {
        return false;
    }
    std::string folder = environmentValue("LIBDECOR_PLUGIN_DIR");
    if (folder.empty()) {
        void* library = dlopen("libdecor-0.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (!library) {
            return false;
        }
        Dl_info info{};
        void* entry = dlsym(library, "libdecor_new");
        if (entry && dladdr(entry, &info) != 0 && info.dli_fname) {
            const std::string path = info.dli_fname;
            folder = path.substr(0, path.rfind('/') + 1) + "libdecor/plugins-1";
        }
        dlclose(library);
    }
    DIR* listing = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!listing) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        found |= name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
    }
    closedir(listing);
    return found;
}
