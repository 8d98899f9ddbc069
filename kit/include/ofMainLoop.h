// The frame loop: owns the window and the application, and ends on a close request, Escape or a
// termination signal, all through one check after each pass.
#pragma once

#include "ofAppGLFWWindow.h"
#include "ofBaseApp.h"

#include <memory>

class ofMainLoop {
public:
    ofMainLoop() = default;
    ~ofMainLoop();
    ofMainLoop(const ofMainLoop&) = delete;
    ofMainLoop& operator=(const ofMainLoop&) = delete;

    void setWindow(std::unique_ptr<ofAppGLFWWindow> newWindow);
    // Takes the application, connects it to the window's events and calls its setup.
    void run(std::unique_ptr<ofBaseApp> newApp);
    // Runs passes until the window has closed; returns the status of the close.
    int loop();
    // Ends the loop after the current pass with the given status.
    void shouldClose(int closeStatus);
    // Destroys the window, then deletes the application.
    void exit();

    void setEscapeQuitsLoop(bool quits) { escapeQuits = quits; }
    bool getEscapeQuitsLoop() const { return escapeQuits; }

    ofAppGLFWWindow* getWindow() const { return window.get(); }
    ofBaseApp* getApp() const { return app.get(); }

private:
    std::unique_ptr<ofBaseApp> app;
    std::unique_ptr<ofAppGLFWWindow> window;
    bool escapeQuits = true;
    int status = 0;
};
