/*
 * Owns one OpenGL texture together with the id of the context it was made on. Loading and move
 * assignment both clear the old texture first, and a move empties its source, so one texture never
 * has two owners.
 */
#include "ofTexture.h"

#include "game/gl/ofGLContext.h"

#include <GL/gl.h>

#include <utility>

ofTexture::~ofTexture() { clear(); }

ofTexture::ofTexture(ofTexture&& other) noexcept
    : textureId(std::exchange(other.textureId, 0)), contextId(std::exchange(other.contextId, 0)),
      width(std::exchange(other.width, 0)), height(std::exchange(other.height, 0)),
      alpha(std::exchange(other.alpha, false)) {}

ofTexture& ofTexture::operator=(ofTexture&& other) noexcept {
    // Without this check, moving a texture onto itself would delete it.
    if (this != &other) {
        clear();
        textureId = std::exchange(other.textureId, 0);
        contextId = std::exchange(other.contextId, 0);
        width = std::exchange(other.width, 0);
        height = std::exchange(other.height, 0);
        alpha = std::exchange(other.alpha, false);
    }
    return *this;
}

void ofTexture::loadData(const ofPixels& pixels) {
    // Clearing first means that a load which fails leaves an empty texture, not the previous
    // picture.
    clear();
    if (!pixels.isAllocated() || ofGetCurrentGLContext() == 0) {
        return;
    }
    GLenum format = GL_RGB;
    switch (pixels.getNumChannels()) {
    case 1: format = GL_LUMINANCE; break;
    case 2: format = GL_LUMINANCE_ALPHA; break;
    case 4: format = GL_RGBA; break;
    default: format = GL_RGB; break;
    }
    // Errors left by earlier calls are drained, or the check after the upload would blame this
    // texture for them.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // OpenGL's default minifying filter needs mipmaps, and none are uploaded here, so the texture
    // would be incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows of 50 RGB pixels are 150 bytes: not a multiple of the default alignment of 4.
    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), pixels.getWidth(), pixels.getHeight(), 0,
                 format, GL_UNSIGNED_BYTE, pixels.getData());
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) {
        // The members are still as clear left them, so only the new name has to be given back.
        glDeleteTextures(1, &id);
        return;
    }
    textureId = id;
    contextId = ofGetCurrentGLContext();
    width = pixels.getWidth();
    height = pixels.getHeight();
    alpha = format == GL_LUMINANCE_ALPHA || format == GL_RGBA;
}

// The test for 0 matters when no context is current: an empty texture's 0 would otherwise match.
bool ofTexture::isOnCurrentContext() const { return contextId != 0 && contextId == ofGetCurrentGLContext(); }

void ofTexture::clear() {
    // A texture name has meaning only on its own context; on another the same number may be a
    // different texture, so there only the members are reset.
    if (textureId != 0 && isOnCurrentContext()) {
        const GLuint id = textureId;
        glDeleteTextures(1, &id);
    }
    textureId = 0;
    contextId = 0;
    width = 0;
    height = 0;
    alpha = false;
}
