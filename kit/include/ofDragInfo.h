#pragma once

#include <string>
#include <vector>

// Files dropped on the window, and where the drop happened in drawing-surface pixels.
struct ofDragInfo {
    std::vector<std::string> files;
    float x = 0;
    float y = 0;
};
