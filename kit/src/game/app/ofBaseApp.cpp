/*
 * Passes mouse events on to the app's handlers, with float positions cut to whole numbers. Moves,
 * drags, presses and releases first store the position, so mouseX and mouseY already match the
 * handler's arguments; scrolling, entering and leaving do not change them.
 */
#include "ofBaseApp.h"

void ofBaseApp::recordMousePosition(float x, float y) {
    // The cast drops the fraction towards zero: 12.9 becomes 12, and -0.5 becomes 0.
    mouseX = static_cast<int>(x);
    mouseY = static_cast<int>(y);
}

void ofBaseApp::notifyMouseMoved(float x, float y) {
    recordMousePosition(x, y);
    mouseMoved(mouseX, mouseY);
}

void ofBaseApp::notifyMouseDragged(float x, float y, int button) {
    recordMousePosition(x, y);
    mouseDragged(mouseX, mouseY, button);
}

void ofBaseApp::notifyMousePressed(float x, float y, int button) {
    recordMousePosition(x, y);
    mousePressed(mouseX, mouseY, button);
}

void ofBaseApp::notifyMouseReleased(float x, float y, int button) {
    recordMousePosition(x, y);
    mouseReleased(mouseX, mouseY, button);
}

void ofBaseApp::notifyMouseScrolled(float scrollX, float scrollY) { mouseScrolled(scrollX, scrollY); }

void ofBaseApp::notifyMouseEntered(float x, float y) {
    mouseEntered(static_cast<int>(x), static_cast<int>(y));
}

void ofBaseApp::notifyMouseExited(float x, float y) {
    mouseExited(static_cast<int>(x), static_cast<int>(y));
}
