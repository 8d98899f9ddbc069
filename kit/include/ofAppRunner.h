// Starting and running an application of the kit.
#pragma once

#include "ofBaseApp.h"
#include "ofWindowMode.h"

class ofAppGLFWWindow;
class ofMainLoop;

// Initialises the kit and creates its window, hidden, with its OpenGL context current. When the
// window system or the window cannot be made, logs why and ends the process with a failure status.
void ofSetupOpenGL(int width, int height, ofWindowMode mode);

// Takes ownership of the application, runs it until its window closes, deletes it, shuts the kit
// down and returns the loop's status.
int ofRunApp(ofBaseApp* app);

ofMainLoop* ofGetMainLoop();
ofAppGLFWWindow* ofGetWindowPtr();

// Releases the kit's window and services; runs at process exit if not called before.
void ofShutdown();
