#include "ofMainLoop.h"

#include "ofConstants.h"
#include "game/picture/ofPictureCache.h"
#include "game/picture/ofPictureDecoder.h"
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
    const ofPictureCache::Pass setupPass;
    app->setup();
}

int ofMainLoop::loop() {
    while (window && window->isOpen()) {
        if (window->getWindowShouldClose()) {
            window->close();
            break;
        }
        {
            const ofPictureCache::Pass framePass;
            window->update();
            window->draw();
        }
        ofReapPictureDecoders();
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
    window.reset();
    app.reset();
}
