// The bicubic rescale of pixels the game holds: an image's own pixels, or a picture its decoder
// has let go. Done by a decoder (ofHoldPixels), as every resize is. Run by the game.
#pragma once

class ofPixels;

// The source rescaled to width x height into resized; false, logged, when it cannot be (no
// pixels, a size no picture may have, or a decoder that failed), and resized is untouched.
bool ofRescalePixels(const ofPixels& source, int width, int height, ofPixels& resized);

// Logs a rescale refused for its size, as ofRescalePixels does.
void ofLogRefusedRescale();
