# Writes OUTPUT, a source file whose object holds the bytes of MODULE (the decoders' libraries) as
# ofDecoderLibrariesImage to ofDecoderLibrariesImageEnd. Written anew each time the module is built,
# so that the kit's copy follows it.
file(WRITE ${OUTPUT} "// The decoders' libraries module as built (made by kit/embed_module.cmake); run by the zygote.
asm(\".pushsection .rodata\\n\"
    \".balign 64\\n\"
    \".globl ofDecoderLibrariesImage\\n\"
    \"ofDecoderLibrariesImage:\\n\"
    \".incbin \\\"${MODULE}\\\"\\n\"
    \".globl ofDecoderLibrariesImageEnd\\n\"
    \"ofDecoderLibrariesImageEnd:\\n\"
    \".popsection\\n\");
")
