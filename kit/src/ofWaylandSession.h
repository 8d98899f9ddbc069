// What the environment says about a Wayland session, found out without GLFW: whether a compositor
// answers where the Wayland client library would look, whether GLFW can run on it, and whether
// libdecor has a plugin to draw window frames with. libwayland-client and libdecor are opened at
// run time, as GLFW opens them, so the kit links neither.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

enum class ofWaylandCompositor { absent, unusable, usable };

namespace ofWaylandDetail {

inline std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The socket that the Wayland client library would connect to, or "" where it would only print a
// complaint: a relative WAYLAND_DISPLAY needs an absolute XDG_RUNTIME_DIR to stand in.
inline std::string socketPath() {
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
inline bool inheritedSocket() {
    const std::string number = environmentValue("WAYLAND_SOCKET");
    if (number.empty()) {
        return false;
    }
    char* end = nullptr;
    const long fd = std::strtol(number.c_str(), &end, 10);
    struct stat status {};
    return *end == '\0' && fd >= 0 && fstat(static_cast<int>(fd), &status) == 0 && S_ISSOCK(status.st_mode);
}

// A connected, blocking socket, or -1.
inline int connectTo(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking, so that a compositor too busy to take new clients cannot stall the start.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

struct Globals {
    bool compositor = false;
    bool shell = false;
    bool seat = false;
};

struct Proxy;
struct Interface;
struct RegistryListener {
    void (*global)(void* data, Proxy* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    void (*globalRemove)(void* data, Proxy* registry, std::uint32_t name);
};

inline void onGlobal(void* data, Proxy*, std::uint32_t, const char* interface, std::uint32_t) {
    Globals& globals = *static_cast<Globals*>(data);
    globals.compositor |= std::strcmp(interface, "wl_compositor") == 0;
    globals.shell |= std::strcmp(interface, "xdg_wm_base") == 0;
    globals.seat |= std::strcmp(interface, "wl_seat") == 0;
}

inline void onGlobalRemove(void*, Proxy*, std::uint32_t) {}

// Whether the compositor on `fd` (taken over) offers what GLFW 3.4 needs: a compositor, the XDG
// shell and a seat. GLFW's start-up crashes on a compositor without a seat, such as a headless one.
inline bool offersWhatGLFWNeeds(int fd) {
    void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        close(fd);
        return false;
    }
    using ConnectToFd = Proxy* (*)(int);
    using Disconnect = void (*)(Proxy*);
    using Roundtrip = int (*)(Proxy*);
    using MarshalFlags = Proxy* (*)(Proxy*, std::uint32_t, const Interface*, std::uint32_t, std::uint32_t, ...);
    using AddListener = int (*)(Proxy*, void (**)(void), void*);
    using Destroy = void (*)(Proxy*);
    using Version = std::uint32_t (*)(Proxy*);
    const auto connectToFd = reinterpret_cast<ConnectToFd>(dlsym(library, "wl_display_connect_to_fd"));
    const auto disconnect = reinterpret_cast<Disconnect>(dlsym(library, "wl_display_disconnect"));
    const auto roundtrip = reinterpret_cast<Roundtrip>(dlsym(library, "wl_display_roundtrip"));
    const auto marshalFlags = reinterpret_cast<MarshalFlags>(dlsym(library, "wl_proxy_marshal_flags"));
    const auto addListener = reinterpret_cast<AddListener>(dlsym(library, "wl_proxy_add_listener"));
    const auto destroy = reinterpret_cast<Destroy>(dlsym(library, "wl_proxy_destroy"));
    const auto version = reinterpret_cast<Version>(dlsym(library, "wl_proxy_get_version"));
    const auto registryInterface = static_cast<const Interface*>(dlsym(library, "wl_registry_interface"));
    Globals globals;
    Proxy* display = nullptr;
    if (connectToFd && disconnect && roundtrip && marshalFlags && addListener && destroy && version &&
        registryInterface && (display = connectToFd(fd)) != nullptr) {
        const std::uint32_t getRegistry = 1;  // wl_display.get_registry
        Proxy* registry = marshalFlags(display, getRegistry, registryInterface, version(display), 0, nullptr);
        static const RegistryListener listener{onGlobal, onGlobalRemove};
        if (registry && addListener(registry, reinterpret_cast<void (**)(void)>(const_cast<RegistryListener*>(&listener)),
                                    &globals) == 0) {
            roundtrip(display);
        }
        if (registry) {
            destroy(registry);
        }
        disconnect(display);
    } else {
        close(fd);
    }
    dlclose(library);
    return globals.compositor && globals.shell && globals.seat;
}

}  // namespace ofWaylandDetail

// Whether a Wayland compositor answers where the Wayland client library would connect, and if so
// whether GLFW can run on it.
inline ofWaylandCompositor ofFindWaylandCompositor() {
    using namespace ofWaylandDetail;
    if (inheritedSocket()) {
        return ofWaylandCompositor::usable;  // handed over for one connection only: not to be tried
    }
    const int fd = connectTo(socketPath());
    if (fd < 0) {
        return ofWaylandCompositor::absent;
    }
    return offersWhatGLFWNeeds(fd) ? ofWaylandCompositor::usable : ofWaylandCompositor::unusable;
}

// Whether libdecor, where installed, has a plugin to draw window frames with.
inline bool ofLibdecorHasPlugin() {
    using namespace ofWaylandDetail;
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
