// A picture file mapped read-only, for readers that read from memory, so that their many seeks and
// small reads cost no system calls; run in the decoder. The decoder cannot look the file up, so the
// game tells it the length.
#pragma once

#include "decoder/headers/ofPictureHeaders.h"

#include <cstdint>

#include <sys/mman.h>

class ofMappedFile {
public:
    ofMappedFile(int fd, std::uint64_t fileBytes) {
        if (fileBytes > 0 && fileBytes <= SIZE_MAX) {
            length = static_cast<std::size_t>(fileBytes);
            contents = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
        }
    }
    ~ofMappedFile() {
        if (contents != MAP_FAILED) {
            munmap(contents, length);
        }
    }
    ofMappedFile(const ofMappedFile&) = delete;
    ofMappedFile& operator=(const ofMappedFile&) = delete;

    // The file's bytes; none when it could not be mapped.
    ofPictureBytes bytes() const {
        return contents == MAP_FAILED ? ofPictureBytes{} : ofPictureBytes{static_cast<const unsigned char*>(contents), length};
    }

private:
    std::size_t length = 0;
    void* contents = MAP_FAILED;
};
