// The kit's decoders: their work for every request, which the decoders' libraries module does
// (ofDecoderLibraries: FreeImage, HEIF on libheif, JPEG XL on libjxl), and their life as the
// zygote forks them (ofServePictures). Run by the decoder.
#pragma once

#include "wire/ofDecoderProtocol.h"

namespace ofPictureReaders {

// The decoder's work (ofDecoderLoop::Work): a decode, a resize of the kept picture, or pixels to
// keep, answered by the module the zygote loaded; out of order in a process without it.
ofDecoderProtocol::Status answer(int fileFd, const ofDecoderRequest& request, int replyFd);

// The kit's decoders' life: the module's warm-up as a spare, then answer for every request.
void serveWithReaders(int socketFd);

}  // namespace ofPictureReaders
