// Which OpenGL context is current, as the kit's windows report it. Each context gets an id of its
// own, never reused, so a texture can tell whether the context it was made on is still current.
#pragma once

// A fresh id for a context that has just been created.
unsigned ofNewGLContextId();
void ofSetCurrentGLContext(unsigned contextId);
// 0 when no context of the kit's is current.
unsigned ofGetCurrentGLContext();
// Called before a context is destroyed.
void ofForgetGLContext(unsigned contextId);
