// Decoding a picture file for the kit's image: the file is opened here and handed to a fresh
// decoder from the zygote, whose reply is checked before it becomes a picture that the decoder
// holds (ofDecodedPicture). The same unchanged file is decoded once a pass (ofPictureCache). Run
// by the game.
#pragma once

#include <memory>
#include <string>

class ofDecodedPicture;
class ofDecoderProcess;
class ofPixels;

// The picture in the file, 8-bit grey, RGB or RGBA, never changed once made; nullptr when the file
// is missing or not a regular file, is no picture FreeImage reads, is refused by the header checks,
// or the decoder failed in any way (crashed, overran its time or memory, or replied wrongly).
std::shared_ptr<const ofDecodedPicture> ofDecodePicture(const std::string& filePath);

// Pixels the game holds, handed to a fresh decoder to be held there as a decoded picture is, so
// that they can be resized: the game itself runs no picture library. nullptr for pixels of no
// layout or size a picture may have, or when the decoder failed in any way.
std::shared_ptr<const ofDecodedPicture> ofHoldPixels(const ofPixels& pixels);
// The same with the given decoder: for tests of the mechanism.
std::shared_ptr<const ofDecodedPicture> ofHoldPixelsWith(std::unique_ptr<ofDecoderProcess> decoder,
                                                         const ofPixels& pixels);

// The same as ofDecodePicture with the given decoder and without the pass's reuse: for tests of
// the mechanism.
std::shared_ptr<const ofDecodedPicture> ofDecodePictureWith(std::unique_ptr<ofDecoderProcess> decoder,
                                                            const std::string& filePath);

// Makes the zygote that forks every decoder, once in the process's life, and has the decoders
// reaped at each frame's end (ofAddFrameEndListener). The kit's runner does it as it starts,
// before the window, while the game is small and has no threads, so that the zygote holds none of
// the window system's or the driver's memory. Without a zygote (it could not be made, or it died)
// every load fails.
void ofStartPictureDecoder();
// Makes the zygote anew, its decoders running body instead of the kit's readers, and ends the one
// before: for tests of the mechanism.
void ofStartPictureDecoderWith(void (*body)(int socketFd));
// Ends the zygote and its spare decoder, and reaps them and every decoder killed before.
void ofStopPictureDecoder();
// Reaps the decoders killed since, and the decoders and the zygote if any died on their own, and
// has the zygote fork the next spare decoder if a load took the last; at each frame's end.
void ofReapPictureDecoders();
