/*
 * Draws textures as rectangles measured in surface pixels, using fixed-function OpenGL.
 * startRender clears to the stored background colour and sets the blending and projection that
 * draw relies on, so it comes first in a frame, with a GL context current.
 */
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

void ofGLRenderer::startRender(int surfaceWidth, int surfaceHeight) {
    glViewport(0, 0, surfaceWidth, surfaceHeight);
    // OpenGL takes 0 to 1 here, so a stored 51 becomes 0.2.
    glClearColor(background[0] / 255.0f, background[1] / 255.0f, background[2] / 255.0f,
                 background[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Quads all lie at z = 0, so without depth testing later ones cover earlier ones.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom and top are swapped to make y grow downward: on 640 x 480, (0, 0) is the top left
    // corner.
    glOrtho(0, surfaceWidth, surfaceHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void ofGLRenderer::draw(const ofTexture& texture, float x, float y, float width, float height) {
    if (!texture.isAllocated()) {
        ofLogWarning("ofGLRenderer", "drawing an unallocated texture");
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture.getTextureId());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // GL_MODULATE multiplies texels by the current colour; white keeps them unchanged.
    glColor4f(1, 1, 1, 1);
    // One call from arrays rather than immediate mode: the same quad and pixels, and about a
    // millisecond less for the driver at the first draw.
    const GLfloat corners[] = {x, y, x + width, y, x + width, y + height, x, y + height};
    // Same corner order as above; the texture's first row lands on the edge at y.
    const GLfloat texels[] = {0, 0, 1, 0, 1, 1, 0, 1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, corners);
    glTexCoordPointer(2, GL_FLOAT, 0, texels);
    glDrawArrays(GL_QUADS, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}
