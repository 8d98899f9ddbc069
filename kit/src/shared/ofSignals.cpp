/*
 * Turns a termination signal into a number that ordinary code polls and takes. Handling works once
 * per installation: taking the number clears it but does not put the handler back, so later
 * signals meet the default action until the handler is installed again.
 */
#include "shared/ofSignals.h"

#include <csignal>

namespace {

const int terminationSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGABRT};

// A type that a handler may write while the code it interrupts reads it.
volatile std::sig_atomic_t pendingSignal = 0;

void setAction(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep a write that a signal interrupts going, so no output is lost.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : terminationSignals) {
        sigaction(signalNumber, &action, nullptr);
    }
}

void onTerminationSignal(int signalNumber) {
    pendingSignal = signalNumber;
    setAction(SIG_DFL);
}

}  // namespace

void ofInstallTerminationHandler() { setAction(onTerminationSignal); }

bool ofTerminationPending() { return pendingSignal != 0; }

void ofResetTerminationSignals() { setAction(SIG_DFL); }

int ofTakeTerminationSignal() {
    const int signalNumber = pendingSignal;
    pendingSignal = 0;
    return signalNumber;
}
