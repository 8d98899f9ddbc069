// One decoder process, seen from the game: the hand-over of each request and the watch on each
// reply. Run by the game; the decoder's own loop is decoder/ofDecoderLoop. Decoders are made by
// the zygote (ofDecoderZygote), one per file.
//
// A crash, a hang or a runaway allocation in a decoder ends that decoder alone: the game reads each
// reply against a deadline and a memory budget and kills the decoder whenever a reply goes wrong.
// Between requests a decoder is frozen (SIGSTOP), so a decoder a file took over can neither run nor
// answer ahead. What a decoder may do is its policy's (ofDecoderPolicy); what goes over the wire,
// the protocol's (ofDecoderProtocol), and its budgets, ofPictureLimits'.
#pragma once

#include "wire/ofDecoderProtocol.h"

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

class ofDecoderProcess {
public:
    ofDecoderProcess(pid_t pid, int socketFd, ofDecoderBudget::Budget ceiling);
    // Kills the decoder, if it still runs (reapKilled reaps it).
    ~ofDecoderProcess();
    ofDecoderProcess(const ofDecoderProcess&) = delete;
    ofDecoderProcess& operator=(const ofDecoderProcess&) = delete;

    // Whether it can take a request: running, and nothing has gone wrong since.
    bool usable() const { return child > 0; }
    pid_t pid() const { return child; }

    // Thaws the decoder and sends it the request, numbered afresh, with fileFd (unless -1) and the
    // budget for it. A decoder that wrote anything since its last reply is killed instead.
    bool begin(ofDecoderRequest request, int fileFd, ofDecoderBudget::Budget initial);

    // Reads the next message of the reply, which must carry the request's number; false on a
    // short reply, a spent budget, a termination signal, a decoder that died, or a number that is
    // not the request's, after which the decoder is gone.
    bool readMessage(ofDecoderMessage& message);
    // Reads exactly size bytes of the reply, on the same terms.
    bool read(void* buffer, std::size_t size);
    // Writes all of data after the request (the pixels of a hold), on the same terms.
    bool write(const void* data, std::size_t size);

    // Once the reply has said how big its picture is, the request gets time and memory for that
    // much, counted from its start and held to the ceiling; then the decoder is told to go on.
    void growBudget(ofDecoderBudget::Budget budget);

    // Stops the decoder until the next request, once its reply is read.
    void freeze();

    // Gives up on the decoder: kills it, and reaps it if it has ended already.
    void kill();
    // Reaps the decoders killed since, waiting for them or only those that have ended.
    static void reapKilled(bool wait);

    // Reaps the decoder if it has died on its own; whether it has.
    bool reapIfDead();

private:
    // Whether the decoder's resident memory and processor time are still within the budget.
    bool withinBudget();
    void applyMemoryBudget();
    // The decoder on the game's processor while the game waits for a short reply; on any of the
    // game's once the reply takes longer than a budget check's interval, and once it is frozen or
    // killed.
    void runOnThisProcessor();
    void runAnywhere();
    // Whether the decoder, owing an answer, has stopped working (mostIdleSeconds in the source).
    bool stoppedWorking();
    // Waits until the socket is ready for events (POLLIN, POLLOUT) within the budget; false once it
    // is spent, the decoder has stopped working or a termination signal came.
    bool waitUntilReady(short events);
    // Moves all size bytes through transfer, a read or a write of the socket, as it is ready for
    // events; false, and the decoder killed, on a short transfer, a spent budget or a signal.
    template <class Bytes, class Transfer>
    bool transferWithinBudget(short events, Bytes* bytes, std::size_t size, Transfer transfer);

    pid_t child = -1;
    int socketFd = -1;
    int statmFd = -1;
    bool frozen = false;
    bool pinned = false;
    int pinnedProcessor = -1;
    std::uint32_t requestNumber = 0;
    double startTime = 0;
    double startProcessorSeconds = 0;
    double lastBudgetCheck = 0;
    double lastProcessorSeconds = 0;
    double lastWorkTime = 0;  // when it last used processor time, or had written what the game read
    ofDecoderBudget::Budget budget;
    ofDecoderBudget::Budget ceiling;
    std::uint64_t baseAddressSpace = 0;
    std::uint64_t baseResident = 0;
};
