// Linked into every executable of a sanitizer build: the GL driver stays loaded until the process
// ends.
//
// Mesa unloads its driver (.../dri/*_dri.so, and from Mesa 24 on the libgallium-*.so behind it;
// on Wayland also its EGL driver and the Wayland libraries) when the display closes, in
// glfwTerminate(). What
// the driver keeps for the life of the process is then referenced only from unmapped memory, and
// LeakSanitizer reports it as leaked from "<unknown module>", a frame that no suppression can name.
// With the driver kept, its memory stays reachable, and whatever it really leaks is reported with
// the driver's name on it, for tests/sanitizer/lsan.supp to match.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {

// The drivers, and on Wayland the EGL driver and the libraries that GLFW opens itself.
const char* const keptLibraries[] = {"/dri/", "/libgallium", "/libEGL_mesa", "/libwayland-", "/libxkbcommon",
                                     "/libdecor"};

}  // namespace

extern "C" int dlclose(void* handle) {
    using Close = int (*)(void*);
    static const auto nextClose = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    link_map* library = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &library) == 0 && library && library->l_name) {
        for (const char* kept : keptLibraries) {
            if (std::strstr(library->l_name, kept)) {
                return 0;
            }
        }
    }
    return nextClose(handle);
}
