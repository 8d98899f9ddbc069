/*
 * Gathers the size, mode, title, sampling, buffer depths and OpenGL version that
 * ofAppGLFWWindow::setup takes; untouched members keep their defaults below.
 */
#pragma once

#include "ofWindowMode.h"

#include <string>

// How the kit's window is created.
struct ofWindowSettings {
    int width = 1024;
    int height = 768;
    ofWindowMode windowMode = OF_WINDOW;
    std::string title;
    bool resizable = true;
    bool decorated = true;
    int numSamples = 4;
    int depthBits = 24;
    int stencilBits = 0;
    int glVersionMajor = 2;
    int glVersionMinor = 1;
    bool verticalSync = true;
};
