// A library with a TLS block of its own, which dynamic_tls_test opens at run time: the block is
// then dynamic TLS, allocated on a thread's first use.
extern "C" {

thread_local char tlsBlock[24];

char* useTlsBlock() {
    tlsBlock[0] = 1;
    return tlsBlock;
}
}
