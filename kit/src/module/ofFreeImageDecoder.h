// FreeImage in the decoder: a picture file decoded to a reply (ofDecoderProtocol), and the picture
// kept for the resizes the game asks for. Run by the decoder, in the decoders' libraries module;
// prepare() by the zygote, before it forks the first decoder.
#pragma once

#include "module/ofFreeImageLayout.h"
#include "wire/ofDecoderProtocol.h"
#include "wire/ofFileFormat.h"

#include <cstdint>

class ofDecoderReply;

namespace ofFreeImage {

// FreeImage's format of a name's format; FIF_UNKNOWN (-1) for none and the kit's own readers'.
int freeImageFormatOf(ofFileFormat format);

// Sets FreeImage up once: its messages (and libtiff's) are no part of the kit's output.
void prepare();

// In the decoder, before its first request: FreeImage's readers run on the decoder's one thread.
void prepareDecoder();

// The decoder's work for a decode: detects the format by content, then as the name suggested;
// checks the header; decodes, keeps the picture and writes the reply to replyFd. Returns replied
// when the picture was kept, or the failed reply's status.
ofDecoderProtocol::Status decodeToReply(int fileFd, const ofDecoderRequest& request, int replyFd);

// The decoder's work for a resize: the kept picture resized with the bicubic filter (or at its
// own size, for 0 x 0) and written to replyFd as the game's pixels.
ofDecoderProtocol::Status resizeToReply(const ofDecoderRequest& request, int replyFd);

// Keeps a decoded picture, already in a standard layout, for the resizes to come, and replies that
// it is kept, after the size it declared. For the other readers' pictures too.
ofDecoderProtocol::Status keepAndReply(Bitmap picture, ofDecoderReply& reply);

}  // namespace ofFreeImage
