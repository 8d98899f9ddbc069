// Linked into every executable of a sanitizer build: the sanitizer runtime's own options, read as
// the process starts.
//
// GCC's runtime before GCC 14 (Debian 12's) guesses the size of a library's dynamic TLS block, one
// that a library opened at run time allocates on a thread's first use (LLVM's, under llvmpipe, on
// the main thread), from a header that glibc 2.19 to 2.24 put before it, whenever the block begins
// 16 bytes into a page. Newer glibc takes the block from malloc, so the runtime then reads its own
// chunk header as that size and start, and the leak check at exit scans from a small address and
// ends with "Tracer caught signal 11" (about one run in a few hundred, as the heap falls). Without
// that guess the check still scans such blocks: they are the dynamic linker's allocations, reached
// from the thread's own TLS. tests/sanitizer/dynamic_tls_test.cpp places a block there.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 14
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
