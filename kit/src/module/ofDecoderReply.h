// A decoder's reply to one request, written in the protocol's order (ofDecoderProtocol): for a
// decode the size the header declares, told at once and waited on for the game's grant where the
// picture is beyond the first budget, then the kept picture; for a resize the pixels. The one
// writer of every reader's reply, FreeImage's and the libraries'. Run by the decoder, in the
// decoders' libraries module.
#pragma once

#include "wire/ofDecoderProtocol.h"

#include <cstddef>
#include <cstdint>

class ofDecoderReply {
public:
    // A reply on replyFd to the request; -1 for a reply nobody reads (a spare's warm-up), which
    // may hold no picture beyond the first budget.
    ofDecoderReply(int replyFd, const ofDecoderRequest& request);

    // Declares the picture's size: a picture beyond the first budget is told now, and waits for
    // the game's grant; a smaller one is told with the kept picture. False once the socket failed.
    bool declareSize(std::uint64_t width, std::uint64_t height, ofDecoderBudget::PictureKind kind);

    // The decoded picture, kept: after its size, where it was not told yet.
    ofDecoderProtocol::Status kept(const ofDecoderProtocol::Shape& picture);

    // The pixels of a resize, rows top first, in one write with their message where it takes them.
    ofDecoderProtocol::Status pixels(const ofDecoderProtocol::Shape& shape, const unsigned char* data, std::size_t bytes);

private:
    int replyFd;
    std::uint32_t number;
    ofDecoderMessage declared;
    bool sizeDeclared = false;
    bool sizeTold = false;
};
