// FreeImage in the decoder: a picture file decoded to a reply (ofDecoderProtocol). Run by the
// decoder; prepare() by the game, before the first decoder starts.
#pragma once

#include <cstdint>

struct ofDecoderRequest;

namespace ofFreeImage {

// Sets FreeImage up once: its messages (and libtiff's) are no part of the kit's output.
void prepare();

// The decoder's work: detects the format by content, then as the name suggested; checks the
// header; decodes and writes the reply to replyFd. Returns 0 when a picture was written, or one of
// ofDecoderProtocol's statuses.
int decodeToReply(int fileFd, const ofDecoderRequest& request, int replyFd);

}  // namespace ofFreeImage
