/*
 * Adds health and speed to Entity's state and steps the position toward a target, computing in
 * float and storing whole pixels.
 */
#include "Creature.h"

#include <algorithm>
#include <utility>

Creature::Creature(int x, int y, int speed, int health, bool visible, std::string imagePath)
    : Entity(x, y, visible, std::move(imagePath)), health(health), speed(speed) {}

void Creature::moveTo(float targetX, float targetY) {
    const float divisor = static_cast<float>(std::max(speed, 1));
    const float startX = static_cast<float>(x);
    const float startY = static_cast<float>(y);
    // From 1 toward 100 at speed 10 the step gives 1 + 99 / 10 = 10.9, stored as 10.
    x = static_cast<int>(startX + (targetX - startX) / divisor);
    y = static_cast<int>(startY + (targetY - startY) / divisor);
}
