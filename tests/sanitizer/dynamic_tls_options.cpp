// Linked into every executable of a sanitizer build: the sanitizer runtime's own options, read as
// the process starts.
//
// The runtimes of GCC before 14 and of clang before 17 (Debian 12's of both) guess the size of a
// dynamic TLS block, which a library opened at run time allocates on a thread's first use (LLVM's,
// under llvmpipe, on the main thread), from a header that glibc 2.19 to 2.24 put before it,
// whenever the block begins 16 bytes into a page. Newer glibc takes the block from malloc, so the
// runtime then reads its own chunk header as that size and start, and the leak check at exit scans
// from a small address and ends with "Tracer caught signal 11" (in 1 of 400 runs of the probe with
// the heap shifted along). Without that guess the check still scans such blocks: they are the
// dynamic linker's allocations, reached from the thread's own TLS. dynamic_tls_test.cpp places a
// block there.
#if (defined(__clang__) && __clang_major__ < 17) || (!defined(__clang__) && defined(__GNUC__) && __GNUC__ < 14)
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
