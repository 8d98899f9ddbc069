// Key codes and mouse buttons that the kit reports to applications.
#pragma once

// Printable keys arrive as their character code; these are the others.
enum ofKey : int {
    OF_KEY_BACKSPACE = 8,
    OF_KEY_TAB = 9,
    OF_KEY_RETURN = 13,
    OF_KEY_ESC = 27,
    OF_KEY_DEL = 127,
    // Keys without a character: 256 plus the window system's key number.
    OF_KEY_SPECIAL = 256,
};

enum ofMouseButton : int {
    OF_MOUSE_BUTTON_LEFT = 0,
    OF_MOUSE_BUTTON_MIDDLE = 1,
    OF_MOUSE_BUTTON_RIGHT = 2,
};
