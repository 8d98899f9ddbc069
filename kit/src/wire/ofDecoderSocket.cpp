// Whole writes and descriptor-carrying messages on the picture part's sockets.
#include "wire/ofDecoderSocket.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Some bytes and at most one descriptor, as SCM_RIGHTS carries it.
struct DescriptorMessage {
    DescriptorMessage(void* data, std::size_t size) : data{data, size} {
        header.msg_iov = &this->data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    // The header points into this very object, so a copy's header would still point at the
    // original's buffers.
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;

    iovec data;
    // Aligned because it is accessed as a cmsghdr. The zeros matter too: after a failed receive
    // they do not pass for SCM_RIGHTS.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
};

}  // namespace

namespace ofDecoderSocket {

namespace {

// Moves all size bytes through transfer (a write or a read); false once it fails or ends.
template <class Bytes, class Transfer>
bool transferAll(Bytes* bytes, std::size_t size, Transfer transfer) {
    // A transfer may move less than asked: of 10 bytes, a first call moving 4 leaves 6 for the
    // next. A size of 0 succeeds without a call.
    while (size > 0) {
        const ssize_t moved = transfer(bytes, size);
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved <= 0) {
            return false;
        }
        bytes += moved;
        size -= static_cast<std::size_t>(moved);
    }
    return true;
}

}  // namespace

bool writeAll(int fd, const void* data, std::size_t size) {
    return transferAll(static_cast<const unsigned char*>(data), size,
                       [fd](const unsigned char* bytes, std::size_t left) { return write(fd, bytes, left); });
}

bool readAll(int fd, void* data, std::size_t size) {
    return transferAll(static_cast<unsigned char*>(data), size,
                       [fd](unsigned char* bytes, std::size_t left) { return read(fd, bytes, left); });
}

// A negative fd sends the bytes alone. The const_cast is needed because iovec has no const form;
// sendmsg only reads the data.
bool sendWithDescriptor(int socketFd, const void* data, std::size_t size, int fd) {
    DescriptorMessage message(const_cast<void*>(data), size);
    if (fd >= 0) {
        cmsghdr* control = CMSG_FIRSTHDR(&message.header);
        control->cmsg_level = SOL_SOCKET;
        control->cmsg_type = SCM_RIGHTS;
        control->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(control), &fd, sizeof fd);
    } else {
        // Without this the zeroed control buffer would go along as a malformed control message,
        // and the send would fail.
        message.header.msg_control = nullptr;
        message.header.msg_controllen = 0;
    }
    ssize_t sent = 0;
    do {
        // With MSG_NOSIGNAL a closed peer gives an error here instead of a SIGPIPE that could end
        // the process.
        sent = sendmsg(socketFd, &message.header, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // A short send counts as failure and is not resumed, unlike in writeAll.
    return sent == static_cast<ssize_t>(size);
}

// Success does not promise a descriptor: fd stays -1 when none came. Otherwise the caller owns it
// and must close it.
bool receiveWithDescriptor(int socketFd, void* data, std::size_t size, int& fd) {
    fd = -1;
    DescriptorMessage message(data, size);
    ssize_t got = 0;
    do {
        got = recvmsg(socketFd, &message.header, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    const cmsghdr* control = CMSG_FIRSTHDR(&message.header);
    if (control && control->cmsg_level == SOL_SOCKET && control->cmsg_type == SCM_RIGHTS &&
        control->cmsg_len == CMSG_LEN(sizeof(int))) {
        std::memcpy(&fd, CMSG_DATA(control), sizeof fd);
    }
    // A descriptor that arrived is already open in this process, so a short or truncated message
    // must close it or it would leak.
    if (got != static_cast<ssize_t>(size) || (message.header.msg_flags & MSG_CTRUNC) != 0) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
        return false;
    }
    return true;
}

}  // namespace ofDecoderSocket
