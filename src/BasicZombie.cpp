/*
 * Passes all arguments through to Creature and adds no state or behaviour.
 */
#include "BasicZombie.h"

#include <utility>

BasicZombie::BasicZombie(int x, int y, int speed, int health, bool visible, std::string imagePath)
    : Creature(x, y, speed, health, visible, std::move(imagePath)) {}
