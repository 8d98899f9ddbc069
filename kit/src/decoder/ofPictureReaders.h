// The decoder's readers beside FreeImage, for the formats it has none for: HEIF (HEIC, AVIF) on
// libheif and JPEG XL on libjxl, in the decoders' libraries module (ofDecoderModule). answer is
// the decoder's work for every request, FreeImage's included; prepare() and readerByName() are
// the game's.
#pragma once

#include <cstdint>
#include <string>

struct ofDecoderRequest;

namespace ofPictureReaders {

// Request words for the reader that a file's name alone suggests (ofDecoderRequest::readerFromName).
constexpr std::uint32_t noReader = 0;
constexpr std::uint32_t heifReader = 0x46494548;  // "HEIF"
constexpr std::uint32_t jxlReader = 0x204c584a;   // "JXL "

// Sets up FreeImage once, before the zygote starts; the zygote sets up the module's libraries.
void prepare();

// The reader the file name's extension suggests, for files whose content says nothing.
std::uint32_t readerByName(const std::string& fileName);

// The decoder's work for a decode: the format by content (HEIF and JPEG XL, then FreeImage's),
// then by name (FreeImage's, then the readers'); the size from the header, the decode, the picture
// kept and the reply. Returns 0 when the picture was kept, or one of ofDecoderProtocol's statuses.
int decodeToReply(int fileFd, const ofDecoderRequest& request, int replyFd);

// The decoder's work (ofDecoderProcess::Work): a decode, or a resize of the kept picture.
int answer(int fileFd, const ofDecoderRequest& request, int replyFd);

}  // namespace ofPictureReaders
