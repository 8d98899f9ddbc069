// A short-lived process that decodes one picture file out of harm's way. It is a fork of the game
// that can read only the file it was handed and write only its reply; a crash, a hang or a runaway
// allocation in the decoder ends that process alone. The game reads the reply against a deadline
// and a memory budget, and kills and reaps the process whatever happens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/types.h>

struct ofDecoderBudget {
    double seconds = 0;
    std::uint64_t bytes = 0;  // memory beyond what the game held when the child was made
};

class ofDecoderProcess {
public:
    // What the child runs: decode from fileFd, write the reply to replyFd, return the exit status.
    using Work = std::function<int(int fileFd, int replyFd)>;

    // Starts the child on the open file with the initial budget; the budget can later grow up to
    // the ceiling, never beyond.
    ofDecoderProcess(int fileFd, const Work& work, ofDecoderBudget initial, ofDecoderBudget ceiling);
    // Kills the child if it still runs, and reaps it.
    ~ofDecoderProcess();
    ofDecoderProcess(const ofDecoderProcess&) = delete;
    ofDecoderProcess& operator=(const ofDecoderProcess&) = delete;

    bool started() const { return child > 0; }

    // Reads exactly size bytes of the reply; false on a short reply, a spent budget, a termination
    // signal or a child that died, after which the child is gone.
    bool read(void* buffer, std::size_t size);

    // Once the child has said how big its picture is, it gets time and memory for that much, counted
    // from its start and held to the ceiling.
    void growBudget(ofDecoderBudget budget);

    // Whether the child then ended with status 0, having written nothing more.
    bool finishedCleanly();

private:
    void kill();
    bool withinMemoryBudget();

    pid_t child = -1;
    int replyFd = -1;
    double startTime = 0;
    double lastMemoryCheck = 0;
    ofDecoderBudget budget;
    ofDecoderBudget ceiling;
    std::uint64_t baseAddressSpace = 0;
    std::uint64_t baseResident = 0;
};
