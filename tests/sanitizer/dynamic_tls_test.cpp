// Run by ctest in sanitizer builds: a dynamic TLS block that begins 16 bytes into a page, where the
// runtimes of GCC before 14 and clang before 17 would misread its size (dynamic_tls_options.cpp),
// and an ordinary exit, whose leak check must end with status 0 and no report.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The size of the library's TLS block, which glibc allocates with malloc on the first use.
constexpr std::size_t blockBytes = 24;
constexpr std::uintptr_t pageBytes = 4096;

}  // namespace

int main() {
    void* library = dlopen(TLS_BLOCK_LIBRARY, RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    const auto useTlsBlock = reinterpret_cast<char* (*)()>(dlsym(library, "useTlsBlock"));
    // The allocator hands out blocks of one size one after another, so once a block ends 16 bytes
    // before a page does, the next one, after the allocator's own 16-byte header, begins 16 bytes in.
    std::vector<void*> placeholders;
    placeholders.reserve(100000);
    placeholders.push_back(std::malloc(blockBytes));
    while (placeholders.size() < placeholders.capacity()) {
        const auto previous = reinterpret_cast<std::uintptr_t>(placeholders.back());
        placeholders.push_back(std::malloc(blockBytes));
        const auto at = reinterpret_cast<std::uintptr_t>(placeholders.back());
        if ((at + (at - previous)) % pageBytes == 16) {
            break;
        }
    }
    const auto block = reinterpret_cast<std::uintptr_t>(useTlsBlock());
    for (void* placeholder : placeholders) {
        std::free(placeholder);
    }
    if (block % pageBytes != 16) {
        std::fprintf(stderr, "the TLS block is at %#zx, not 16 bytes into a page: nothing was tested\n",
                     static_cast<std::size_t>(block));
        return 3;
    }
    return 0;
}
