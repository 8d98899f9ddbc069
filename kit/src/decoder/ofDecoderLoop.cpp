// A decoder's loop: it serves the game's requests on its socket until the game goes, and a spare
// readies its heap before its first. Run by each decoder, forked by the zygote (ofZygoteLoop).
#include "decoder/ofDecoderLoop.h"

#include "wire/ofDecoderSocket.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A spare's heap. A fresh decoder's memory is new to it: each 4 KiB page it first writes costs a
// fault, 2.5 us on this kind of virtual machine, so that a 1-megapixel picture (3 MB of pixels and
// the decoder's buffers) spent 1.6 ms of its decode in faults, where FreeImage in the game reuses
// pages it freed before. Pictures up to mostHeapBytes come from the heap, not from mappings of
// their own (glibc's default above 128 KiB), from a part of it that each spare sets aside before
// its warm-up and advises for huge pages after it: one fault for each 2 MiB, and nothing resident
// until a picture uses it. A small picture's decode stays in the stretch the warm-up touched, in
// pages that are resident already.
constexpr std::size_t heapReserveBytes = std::size_t{32} << 20;
constexpr int mostHeapBytes = 32 << 20;  // glibc's largest threshold for a mapping of its own
constexpr std::uintptr_t hugePageBytes = std::uintptr_t{2} << 20;
constexpr std::size_t smallPictureBytes = std::size_t{1} << 20;  // a sprite's decode takes 0.3 MB
// glibc's chunks: a 16-byte header before each block, blocks cut from the start of the free top.
constexpr std::uintptr_t chunkHeaderBytes = 16;

std::uintptr_t heapEnd() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }
std::uintptr_t hugePageAbove(std::uintptr_t address) { return (address + hugePageBytes - 1) & ~(hugePageBytes - 1); }

// Grows the heap by heapReserveBytes, which stays with the heap as its free top. False when the
// allocator is not glibc's (AddressSanitizer's ignores mallopt) or the heap cannot grow.
bool reserveHeap() {
    // The free top is given back only beyond twice the reserve, as glibc does for its own threshold.
    if (mallopt(M_MMAP_THRESHOLD, mostHeapBytes) != 1 || mallopt(M_TRIM_THRESHOLD, 2 * heapReserveBytes) != 1) {
        return false;
    }
    const std::uintptr_t start = heapEnd();
    // The heap grows when its free top cannot hold a block, and then by the block and the pad.
    mallopt(M_TOP_PAD, heapReserveBytes);
    std::vector<void*> blocks;
    blocks.reserve(heapReserveBytes / (1 << 20));
    while (heapEnd() == start && blocks.size() < heapReserveBytes / (1 << 20)) {
        void* block = std::malloc(1 << 20);
        if (!block) {
            break;
        }
        blocks.push_back(block);
    }
    for (void* block : blocks) {
        std::free(block);
    }
    mallopt(M_TOP_PAD, 128 << 10);  // glibc's default
    return heapEnd() > start;
}

// After the warm-up, all it used is back in the free top, from top to the heap's end. A block of
// smallPictureBytes is cut from it and freed again, for small pictures; a second block, never
// used (its pages are never touched), takes the rest of the way to a huge page, so that the
// first larger block's bytes start there.
void adviseReserve() {
    const std::uintptr_t end = heapEnd();
    const std::uintptr_t top = end - mallinfo2().keepcost;
    const std::uintptr_t smallChunk = smallPictureBytes + chunkHeaderBytes;
    const std::uintptr_t start = hugePageAbove(top + smallChunk + 4 * chunkHeaderBytes);
    if (start + hugePageBytes > end) {
        return;
    }
    // The gap's chunk ends where the next block's header begins, a header before the huge page.
    const std::uintptr_t gapChunk = start - chunkHeaderBytes - (top + smallChunk);
    void* small = std::malloc(smallPictureBytes);
    // A block of n bytes takes a chunk of n + 8, rounded up to 16.
    void* gap = small ? std::malloc(gapChunk - chunkHeaderBytes / 2) : nullptr;
    std::free(small);
    if (gap) {
        madvise(reinterpret_cast<void*>(start), (end - start) & ~(hugePageBytes - 1), MADV_HUGEPAGE);
    }
}

}  // namespace

namespace ofDecoderLoop {

using ofDecoderProtocol::RequestKind;
using ofDecoderProtocol::Status;

void warmUp(void (*readersWarmUp)()) {
    const bool reserved = reserveHeap();
    readersWarmUp();
    if (reserved) {
        adviseReserve();
    }
}

void serve(int socketFd, Work work) {
    const ofDecoderProtocol::Ready ready;
    if (!ofDecoderSocket::writeAll(socketFd, &ready, sizeof ready)) {
        _exit(0);
    }
    bool decoded = false;
    for (;;) {
        ofDecoderRequest request;
        int fileFd = -1;
        if (!ofDecoderSocket::receiveWithDescriptor(socketFd, &request, sizeof request, fileFd)) {
            _exit(0);
        }
        Status status = Status::outOfOrder;
        // One picture: a decode first, with its file, or pixels to hold, then resizes of that picture.
        const bool thisWire = request.version == ofDecoderProtocol::version;
        if (thisWire && request.kind == RequestKind::decode && !decoded && fileFd >= 0) {
            decoded = true;
            status = work(fileFd, request, socketFd);
        } else if (thisWire && request.kind == RequestKind::hold && !decoded && fileFd < 0) {
            decoded = true;
            status = work(-1, request, socketFd);
        } else if (thisWire && request.kind == RequestKind::resize && decoded && fileFd < 0) {
            status = work(-1, request, socketFd);
        }
        if (fileFd >= 0) {
            close(fileFd);
        }
        if (status != Status::replied) {
            const ofDecoderMessage failed = ofDecoderMessage::ofFailure(request.number, status);
            if (!ofDecoderSocket::writeAll(socketFd, &failed, sizeof failed)) {
                ofDecoderProtocol::exitWith(ofDecoderProtocol::ExitCode::failureUnsent);
            }
        }
    }
}

}  // namespace ofDecoderLoop
