/*
 * Keeps the current context's id and a counter that hands out ids from 1 upwards, leaving 0 to
 * mean none.
 */
#include "game/gl/ofGLContext.h"

namespace {
unsigned lastContextId = 0;
unsigned currentContextId = 0;
}

unsigned ofNewGLContextId() { return ++lastContextId; }

void ofSetCurrentGLContext(unsigned contextId) { currentContextId = contextId; }

unsigned ofGetCurrentGLContext() { return currentContextId; }

void ofForgetGLContext(unsigned contextId) {
    if (currentContextId == contextId) {
        currentContextId = 0;
    }
}
