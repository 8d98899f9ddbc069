// Linked into every executable of a sanitizer build: the GL driver stays loaded until the process
// ends.
//
// Mesa unloads its driver (.../dri/*_dri.so) when the X display closes, in glfwTerminate(). What
// the driver keeps for the life of the process is then referenced only from unmapped memory, and
// LeakSanitizer reports it as leaked from "<unknown module>", a frame that no suppression can name.
// With the driver kept, its memory stays reachable, and whatever it really leaks is reported with
// the driver's name on it, for tests/sanitizer/lsan.supp to match.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

extern "C" int dlclose(void* handle) {
    using Close = int (*)(void*);
    static const auto nextClose = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    link_map* library = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &library) == 0 && library && library->l_name &&
        std::strstr(library->l_name, "/dri/")) {
        return 0;
    }
    return nextClose(handle);
}
