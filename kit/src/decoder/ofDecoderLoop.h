// A decoder's loop: the requests it serves on its socket, one picture (a file to decode, or pixels
// to keep) and then the resizes of it, and the warm-up of a spare before its first request. Run by
// each decoder.
#pragma once

#include "wire/ofDecoderProtocol.h"

namespace ofDecoderLoop {

// What a decoder does with each request: writes the reply's messages to replyFd and returns
// replied, or returns the status of a failed reply, which serve() sends. fileFd is -1 for a resize.
using Work = ofDecoderProtocol::Status (*)(int fileFd, const ofDecoderRequest& request, int replyFd);

// Tells the zygote on socketFd that the decoder is ready, then serves the requests that come on it
// with work until the game goes.
[[noreturn]] void serve(int socketFd, Work work);
// Readies a spare's heap for a large picture around readersWarmUp, which runs the readers' path
// once (the module's warm-up); before the first request.
void warmUp(void (*readersWarmUp)());

}  // namespace ofDecoderLoop
