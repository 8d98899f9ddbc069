// The kit's fixed-function OpenGL renderer (game process): the frame's screen set-up and the
// drawing of textured quads.
#include "ofGLRenderer.h"

#include "ofLog.h"
#include "ofTexture.h"

#include <GL/gl.h>

void ofGLRenderer::setBackgroundColor(unsigned char red, unsigned char green, unsigned char blue,
                                      unsigned char alpha) {
    background[0] = red;
    background[1] = green;
    background[2] = blue;
    background[3] = alpha;
}

// Everything a draw relies on but the texture is set here, once a frame, so that consecutive draws
// of one texture change no state: the driver then sends them to the rasterizer as one batch.
void ofGLRenderer::startRender(int surfaceWidth, int surfaceHeight) {
    glViewport(0, 0, surfaceWidth, surfaceHeight);
    glClearColor(background[0] / 255.0f, background[1] / 255.0f, background[2] / 255.0f,
                 background[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, surfaceWidth, surfaceHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void ofGLRenderer::draw(const ofTexture& texture, float x, float y, float width, float height) {
    if (!texture.isAllocated()) {
        ofLogWarning("ofGLRenderer", "drawing an unallocated texture");
        return;
    }
    // The driver ignores a binding or a switch that is already in place. An untinted picture
    // without alpha covers what is under it exactly, so only one with alpha pays for blending.
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture.getTextureId());
    if (texture.hasAlpha()) {
        glEnable(GL_BLEND);
    } else {
        glDisable(GL_BLEND);
    }
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x, y);
    glTexCoord2f(1, 0);
    glVertex2f(x + width, y);
    glTexCoord2f(1, 1);
    glVertex2f(x + width, y + height);
    glTexCoord2f(0, 1);
    glVertex2f(x, y + height);
    glEnd();
}
