// The one kind of creature the game makes.
#pragma once

#include "Creature.h"

#include <string>

class BasicZombie : public Creature {
public:
    BasicZombie(int x, int y, int speed, int health, bool visible, std::string imagePath);
};
