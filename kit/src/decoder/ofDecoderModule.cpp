// Loading the decoders' libraries module from the bytes the kit holds; run by the zygote before its
// lock-down. The bytes are the module as built (ofDecoderLibrariesImage.S, made by the build), so
// the game's executable needs nothing beside it.
#include "decoder/ofDecoderModule.h"

#include "module/ofDecoderLibraries.h"
#include "wire/ofDecoderSocket.h"

#include <cstddef>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" const unsigned char ofDecoderLibrariesImage[];
extern "C" const unsigned char ofDecoderLibrariesImageEnd[];

namespace {

const ofDecoderLibraries* libraries = nullptr;

class MemoryFile {
public:
    MemoryFile() : fd(memfd_create("decoder-libraries", MFD_CLOEXEC | MFD_ALLOW_SEALING)) {}
    ~MemoryFile() {
        if (fd >= 0) {
            close(fd);
        }
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // The bytes written and the file sealed: nothing can change it from then on, so what is mapped
    // from it is the module as the kit holds it.
    bool holdSealed(const unsigned char* bytes, std::size_t length) const {
        return fd >= 0 && ofDecoderSocket::writeAll(fd, bytes, length) &&
               fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) == 0;
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }

private:
    int fd;
};

}  // namespace

namespace ofDecoderModule {

const ofDecoderLibraries* load() {
    if (libraries) {
        return libraries;
    }
    const MemoryFile file;
    if (!file.holdSealed(ofDecoderLibrariesImage,
                         static_cast<std::size_t>(ofDecoderLibrariesImageEnd - ofDecoderLibrariesImage))) {
        return nullptr;
    }
    // Never closed: the zygote and every decoder it forks run on it to their end.
    void* module = dlopen(file.path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        return nullptr;
    }
    const auto entry = reinterpret_cast<const ofDecoderLibraries* (*)()>(dlsym(module, "ofDecoderLibrariesEntry"));
    const ofDecoderLibraries* table = entry ? entry() : nullptr;
    if (!table || table->layout != ofDecoderLibrariesLayout || !table->prepare()) {
        return nullptr;
    }
    libraries = table;
    return libraries;
}

const ofDecoderLibraries* loaded() { return libraries; }

}  // namespace ofDecoderModule
