// The decoder's readers beside FreeImage, for the formats it has none for: HEIF (HEIC, AVIF) on
// libheif and JPEG XL on libjxl, in the decoders' libraries module (ofDecoderModule). answer is
// the decoder's work for every request, FreeImage's included (ofServePictures serves with it);
// prepare() is the zygote's.
#pragma once

#include "wire/ofDecoderProtocol.h"

#include <cstdint>


namespace ofPictureReaders {

// The words for the module's readers (ofDecoderLibraries::readerByContent).
constexpr std::uint32_t noReader = 0;
constexpr std::uint32_t heifReader = 0x46494548;  // "HEIF"
constexpr std::uint32_t jxlReader = 0x204c584a;   // "JXL "

// Sets up FreeImage once, in the zygote before it loads the module's libraries and forks.
void prepare();

// The decoder's work for a decode: the format by content (HEIF and JPEG XL, then FreeImage's),
// then by name (FreeImage's, then the readers'); the size from the header, the decode, the picture
// kept and the reply. Returns replied when the picture was kept, or the failed reply's status.
ofDecoderProtocol::Status decodeToReply(int fileFd, const ofDecoderRequest& request, int replyFd);

// The decoder's work (ofDecoderLoop::Work): a decode, or a resize of the kept picture.
ofDecoderProtocol::Status answer(int fileFd, const ofDecoderRequest& request, int replyFd);

// The kit's decoders' life: the warm-up as a spare, then answer for every request.
void serveWithReaders(int socketFd);

}  // namespace ofPictureReaders
