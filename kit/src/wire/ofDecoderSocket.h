// The sockets between the game, the zygote and the decoders, as both ends use them: whole writes
// and reads, and messages that carry a descriptor (SCM_RIGHTS). Run by every process of the picture part.
#pragma once

#include <cstddef>

namespace ofDecoderSocket {

// Writes all of data to fd, or reads exactly size bytes from it; false once it fails.
bool writeAll(int fd, const void* data, std::size_t size);
bool readAll(int fd, void* data, std::size_t size);
// Sends size bytes in one message, with fd (unless -1) as SCM_RIGHTS.
bool sendWithDescriptor(int socketFd, const void* data, std::size_t size, int fd);
// Receives exactly size bytes in one message, and the descriptor that came with them or -1.
bool receiveWithDescriptor(int socketFd, void* data, std::size_t size, int& fd);

}  // namespace ofDecoderSocket
