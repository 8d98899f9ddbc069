// The base of the game's on-screen objects: a position, a visibility flag and a sprite.
#pragma once

#include "ofImage.h"

#include <string>

class Entity {
public:
    // Loads the sprite from the data folder and scales it to 50 x 50; an empty path loads nothing.
    Entity(int x, int y, bool visible, std::string imagePath);

    // Draws the sprite at the position and writes the line "x - y" to standard output.
    void display() const;

    int x;
    int y;
    bool visible;
    ofImage image;
    std::string imagePath;
};
