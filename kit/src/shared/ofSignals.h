// Termination signals: SIGINT, SIGTERM, SIGQUIT, SIGHUP and SIGABRT end the frame loop in order.
#pragma once

// Installs one handler for all five. The handler only records the signal and restores the default
// action of all five, so that a second signal ends the process at once.
void ofInstallTerminationHandler();

// The signal received since the last call, or 0.
int ofTakeTerminationSignal();

// Whether a signal is waiting to be taken; work that may take long gives up when one is.
bool ofTerminationPending();

// Gives the five signals their default action again, in a child process that must not keep the
// game's handler.
void ofResetTerminationSignals();
