// The base of every application of the kit: the callbacks the kit calls, and the mouse position
// it records for the application.
#pragma once

#include "ofDragInfo.h"
#include "ofMessage.h"

class ofBaseApp {
public:
    ofBaseApp() = default;
    virtual ~ofBaseApp() = default;

    virtual void setup() {}
    virtual void update() {}
    virtual void draw() {}
    virtual void exit() {}

    virtual void windowResized(int /*width*/, int /*height*/) {}

    virtual void keyPressed(int /*key*/) {}
    virtual void keyReleased(int /*key*/) {}

    virtual void mouseMoved(int /*x*/, int /*y*/) {}
    virtual void mouseDragged(int /*x*/, int /*y*/, int /*button*/) {}
    virtual void mousePressed(int /*x*/, int /*y*/, int /*button*/) {}
    virtual void mouseReleased(int /*x*/, int /*y*/, int /*button*/) {}
    virtual void mouseScrolled(float /*scrollX*/, float /*scrollY*/) {}
    virtual void mouseEntered(int /*x*/, int /*y*/) {}
    virtual void mouseExited(int /*x*/, int /*y*/) {}

    virtual void dragEvent(ofDragInfo /*dragInfo*/) {}
    virtual void gotMessage(ofMessage /*message*/) {}

    // The kit delivers mouse events through these: motions, presses and releases record the
    // position, truncated toward zero, before the handler sees it; the others leave it alone.
    void notifyMouseMoved(float x, float y);
    void notifyMouseDragged(float x, float y, int button);
    void notifyMousePressed(float x, float y, int button);
    void notifyMouseReleased(float x, float y, int button);
    void notifyMouseScrolled(float scrollX, float scrollY);
    void notifyMouseEntered(float x, float y);
    void notifyMouseExited(float x, float y);

    // The last recorded mouse position in drawing-surface pixels; (0, 0) before any event.
    int mouseX = 0;
    int mouseY = 0;

private:
    void recordMousePosition(float x, float y);
};
