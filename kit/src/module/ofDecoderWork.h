// The decoder's work, inside the decoders' libraries module: which reader a file is for (HEIF and
// JPEG XL by their signature, then FreeImage's formats, then the name's), its decode and reply,
// the resizes of the kept picture, and pixels the game hands over to be kept and resized. Run by
// the decoder; prepare by the zygote, before its lock-down.
#pragma once

#include "wire/ofDecoderProtocol.h"

namespace ofDecoderWork {

// Sets the readers' libraries up once: FreeImage, libtiff and libheif. False when they cannot be.
bool prepare();

// A spare's warm-up before its first request: the readers' path run once on small pictures.
void warmUp();

// The decoder's answer to a request (ofDecoderLoop::Work): a decode of fileFd, a resize of the
// kept picture, or pixels read from replyFd to keep.
ofDecoderProtocol::Status answer(int fileFd, const ofDecoderRequest& request, int replyFd);

}  // namespace ofDecoderWork
