// The zygote, seen from the game: a fork of the game made as the kit starts, before any window or
// GL context exists, holding nothing but what decoding needs. Run by the game; the zygote's own
// life (ofRunZygote, ofForkDecoders) is decoder/ofZygoteLoop. The zygote loads the decoders'
// libraries (ofDecoderModule), which the game's own process never loads, and compiles its
// filters before its lock-down. It forks
// every decoder, as a child of the game's (CLONE_PARENT), so that the game kills, freezes and
// reaps each decoder itself. A decoder serves one file and is then killed; the zygote keeps one
// spare decoder forked ahead, so that no fork lies on a load's path. The zygote leads a process
// group of its own, which holds its spares until the game takes them into its own group: when the
// zygote ends, the game ends that group, so no spare it forked outlives it unknown to the game. No
// decoder is ever forked from the game, which may by then hold a display connection, X shared
// memory and the GL driver's threads and executable pages.
#pragma once

#include "game/sandbox/ofDecoderProcess.h"
#include "wire/ofDecoderEntry.h"
#include "wire/ofDecoderProtocol.h"

#include <cstdint>
#include <memory>

#include <sys/types.h>

class ofDecoderZygote {
public:
    // Forks the zygote, which runs body, whose decoders run decoderBody and whose budgets ceiling
    // bounds, and has it fork the first spare decoder. Call it before any window or GL context exists.
    ofDecoderZygote(ofDecoderBody decoderBody, ofDecoderBudget::Budget ceiling, ofZygoteBody body = &ofForkDecoders);
    // Ends the zygote and every spare the game has not taken, and reaps them.
    ~ofDecoderZygote();
    ofDecoderZygote(const ofDecoderZygote&) = delete;
    ofDecoderZygote& operator=(const ofDecoderZygote&) = delete;

    bool usable() const { return zygote > 0; }
    pid_t pid() const { return zygote; }

    // When the next spare is forked: at once, or once the game asks (prepareSpare), so that its
    // fork and start, a few milliseconds of processor time, do not compete with the load that
    // takes this one. Loads of several files that come together get the next spare at once.
    enum class NextSpare { now, whenPrepared };

    // A fresh decoder, the spare, and the next spare asked for; nullptr once the zygote is gone,
    // for good: it is never made again once the game may hold a window.
    std::unique_ptr<ofDecoderProcess> spawn(NextSpare next = NextSpare::now);
    // Asks for the next spare unless it is asked for already.
    void prepareSpare();

    // Ends and reaps the zygote and its untaken spares if it has died on its own.
    void reapIfDead();

private:
    bool askForSpare();
    std::unique_ptr<ofDecoderProcess> receiveSpare();
    void stop();

    pid_t zygote = -1;
    int controlFd = -1;
    bool spareAsked = false;
    ofDecoderBudget::Budget ceiling;
};
