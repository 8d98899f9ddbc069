// The decoders' libraries module (ofDecoderLibraries), held in the kit as bytes: the zygote loads
// it after it is forked and before its lock-down, so that FreeImage and the libraries it pulls
// in, libheif, libjxl, their codecs and libseccomp are loaded, relocated and set up beside the
// game's start, in the zygote, and never in the game's own process; its decoders, forks of the zygote, find it loaded. Run by the zygote
// (load) and the decoders (loaded).
#pragma once

struct ofDecoderLibraries;

namespace ofDecoderModule {

// Loads the module once: its bytes written to a sealed memory file and opened from there, its
// layout checked and its libraries set up. nullptr when any of that fails (no /proc, no memory
// file): the zygote then ends, and every load fails.
const ofDecoderLibraries* load();

// The loaded module; nullptr where it was not loaded, as in the game's own process.
const ofDecoderLibraries* loaded();

}  // namespace ofDecoderModule
