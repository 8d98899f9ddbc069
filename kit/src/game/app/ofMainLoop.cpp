/*
 * Owns the window and the app and runs frames until the window closes or is asked to. The window
 * is set first, then run sets the app up, then loop draws and returns the status last given to
 * shouldClose.
 */
#include "ofMainLoop.h"

#include "game/app/ofPass.h"
#include "ofConstants.h"
#include "shared/ofSignals.h"

ofMainLoop::~ofMainLoop() { exit(); }

void ofMainLoop::setWindow(std::unique_ptr<ofAppGLFWWindow> newWindow) {
    window = std::move(newWindow);
    window->setKeyPressedListener([this](int key) {
        if (key == OF_KEY_ESC && escapeQuits) {
            shouldClose(0);
        }
    });
}

void ofMainLoop::run(std::unique_ptr<ofBaseApp> newApp) {
    app = std::move(newApp);
    if (!window) {
        return;
    }
    window->setApp(app.get());
    window->makeContextCurrent();
    const ofPass setupPass;
    app->setup();
}

int ofMainLoop::loop() {
    while (window && window->isOpen()) {
        // A close asked for while events are polled, or by a signal, is acted on here, before
        // another frame is drawn.
        if (window->getWindowShouldClose()) {
            window->close();
            break;
        }
        {
            // The inner braces end this pass before ofEndFrame, so pass-end listeners run ahead of
            // frame-end ones.
            const ofPass framePass;
            window->update();
            window->draw();
        }
        ofEndFrame();
        window->pollEvents();
        if (const int signalNumber = ofTakeTerminationSignal()) {
            shouldClose(signalNumber);
        }
    }
    return status;
}

void ofMainLoop::shouldClose(int closeStatus) {
    status = closeStatus;
    if (window) {
        window->setWindowShouldClose();
    }
}

void ofMainLoop::exit() {
    // The window goes first because it was given a bare pointer to the app. A second call finds
    // both empty and does nothing.
    window.reset();
    app.reset();
}
