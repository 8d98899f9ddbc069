// An entity that chases a point, a fixed fraction of the remaining way at each step.
#pragma once

#include "Entity.h"

#include <string>

class Creature : public Entity {
public:
    Creature(int x, int y, int speed, int health, bool visible, std::string imagePath);

    // One chase step: each axis covers one speed-th of its remaining distance, truncated toward
    // zero. A speed below 1 counts as 1, a step that lands on the target.
    void moveTo(float targetX, float targetY);

    int health;
    int speed;
};
