/*
 * Loads and scales the sprite once, at construction, and draws it at the current position on each
 * display of a visible entity.
 */
#include "Entity.h"

#include <iostream>
#include <utility>

namespace {
constexpr int spriteSize = 50;
}

Entity::Entity(int x, int y, bool visible, std::string imagePath)
    : x(x), y(y), visible(visible), imagePath(std::move(imagePath)) {
    // The parameter has been moved from by now, so the path must be read from the member.
    if (this->imagePath.empty()) {
        return;
    }
    image.load(this->imagePath);
    image.resize(spriteSize, spriteSize);
}

void Entity::display() const {
    if (!visible) {
        return;
    }
    image.draw(static_cast<float>(x), static_cast<float>(y));
    std::cout << x << " - " << y << '\n' << std::flush;
}
