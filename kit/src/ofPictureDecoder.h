// Decoding a picture file for the kit's image: the file is opened here and handed to a decoder
// process, whose reply is checked before it becomes a picture. The same unchanged file is decoded
// once a pass (ofPictureCache). Run by the game.
#pragma once

#include <memory>
#include <string>

class ofDecodedPicture;

// The picture in the file, 8-bit grey, RGB or RGBA, never changed once made; nullptr when the file
// is missing or not a regular file, is no picture FreeImage reads, is refused by the header checks,
// or the decoder failed in any way (crashed, overran its time or memory, or replied wrongly).
std::shared_ptr<const ofDecodedPicture> ofDecodePicture(const std::string& filePath);

// Starts the decoder process ahead of the first load. The kit does it before it opens its window,
// while the game is small and has no threads, so that the fork is cheap and the decoder holds
// none of the window system's or the driver's memory.
void ofStartPictureDecoder();
// Ends the decoder process, if there is one, and reaps it.
void ofStopPictureDecoder();
