// The fixed-function OpenGL renderer: the per-frame screen set-up and the drawing of textures.
#pragma once

class ofTexture;

class ofGLRenderer {
public:
    // Viewport over the whole surface, cleared to the background colour, one unit per pixel with
    // the origin at the top-left corner and y growing downward.
    void startRender(int surfaceWidth, int surfaceHeight);

    void setBackgroundColor(unsigned char red, unsigned char green, unsigned char blue,
                            unsigned char alpha = 255);

    // Draws the texture upright as the rectangle (x, y) to (x + width, y + height), untinted, on
    // the current context; an unallocated texture draws nothing and is logged.
    static void draw(const ofTexture& texture, float x, float y, float width, float height);

private:
    unsigned char background[4] = {200, 200, 200, 255};
};
