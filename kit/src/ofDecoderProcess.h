// The process that decodes picture files out of harm's way: how the game makes it, hands it each
// file and watches each reply (run by the game), and the loop that serves the requests (run by
// the decoder). A crash, a hang or a runaway allocation in the decoder ends that process alone:
// the game reads each reply against a deadline and a memory budget, kills the process whenever a
// reply goes wrong, and starts a fresh one for the next file. What the decoder may do is its
// policy's (ofDecoderPolicy); what goes over the wire, the protocol's (ofDecoderProtocol).
#pragma once

#include "ofDecoderProtocol.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/types.h>

class ofDecoderProcess {
public:
    // What the process runs for each file: decode from fileFd, as the request says, write the reply
    // to replyFd, and return 0 for a picture or another status for a file it could not decode.
    using Work = std::function<int(int fileFd, const ofDecoderRequest& request, int replyFd)>;

    // Forks the process; ceiling bounds every request's budget.
    ofDecoderProcess(const Work& work, ofDecoderProtocol::Budget ceiling);
    // Kills the process, if it still runs, and reaps it.
    ~ofDecoderProcess();
    ofDecoderProcess(const ofDecoderProcess&) = delete;
    ofDecoderProcess& operator=(const ofDecoderProcess&) = delete;

    // Whether it can take a request: started, and nothing has gone wrong since.
    bool usable() const { return child > 0; }

    // Hands it the open file and the request, with the initial budget for this request.
    bool begin(int fileFd, const ofDecoderRequest& request, ofDecoderProtocol::Budget initial);

    // Reads exactly size bytes of the reply; false on a short reply, a spent budget, a termination
    // signal or a process that died, after which the process is gone.
    bool read(void* buffer, std::size_t size);

    // Once the reply has said how big its picture is, the request gets time and memory for that
    // much, counted from its start and held to the ceiling; then the process is told to go on.
    void growBudget(ofDecoderProtocol::Budget budget);

    // The process's side of that: waits until the game has granted the budget it asked for.
    static bool awaitGrant(int replyFd);

    // Gives up on the process, for a reply that is wrong in what it says.
    void kill();

private:
    bool withinMemoryBudget();
    void applyMemoryBudget();
    // Waits for fd within the budget; false once it is spent or a termination signal came.
    bool waitUntilReadable(int fd);

    pid_t child = -1;
    int socketFd = -1;
    double startTime = 0;
    double lastMemoryCheck = 0;
    ofDecoderProtocol::Budget budget;
    ofDecoderProtocol::Budget ceiling;
    std::uint64_t baseAddressSpace = 0;
    std::uint64_t baseResident = 0;
};
