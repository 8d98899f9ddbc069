#include "ofAppRunner.h"

#include "ofAppGLFWWindow.h"
#include "ofLog.h"
#include "ofMainLoop.h"
#include "game/picture/ofPictureDecoder.h"
#include "shared/ofSignals.h"
#include "ofWindowSettings.h"

#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<ofMainLoop> mainLoop;
bool kitStarted = false;

void startKit() {
    if (kitStarted) {
        return;
    }
    kitStarted = true;
    ofInstallTerminationHandler();
    std::atexit(ofShutdown);
    // Picture decoders are forked from a process made now, before any display connection, X shared
    // memory or GL driver thread exists to be inherited (the window's Wayland probe connects too).
    ofStartPictureDecoder();
}

}  // namespace

void ofSetupOpenGL(int width, int height, ofWindowMode mode) {
    startKit();
    ofWindowSettings settings;
    settings.width = width;
    settings.height = height;
    settings.windowMode = mode;
    auto window = std::make_unique<ofAppGLFWWindow>();
    if (!window->setup(settings)) {
        // A termination signal during the start is an orderly end, as in the loop.
        std::exit(ofTerminationPending() ? EXIT_SUCCESS : EXIT_FAILURE);
    }
    mainLoop = std::make_unique<ofMainLoop>();
    mainLoop->setWindow(std::move(window));
}

int ofRunApp(ofBaseApp* rawApp) {
    std::unique_ptr<ofBaseApp> app(rawApp);
    if (!mainLoop) {
        ofLogError("ofAppRunner", "ofRunApp(): call ofSetupOpenGL() first");
        return EXIT_FAILURE;
    }
    mainLoop->run(std::move(app));
    const int status = mainLoop->loop();
    ofShutdown();
    return status;
}

ofMainLoop* ofGetMainLoop() { return mainLoop.get(); }

ofAppGLFWWindow* ofGetWindowPtr() { return mainLoop ? mainLoop->getWindow() : nullptr; }

void ofShutdown() {
    if (mainLoop) {
        mainLoop->exit();
        mainLoop.reset();
    }
    ofAppGLFWWindow::terminateWindowSystem();
    ofStopPictureDecoder();
}
