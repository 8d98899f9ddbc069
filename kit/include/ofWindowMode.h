/*
 * Chooses among windowed, fullscreen and game mode when creating the window.
 */
#pragma once

enum ofWindowMode : int {
    OF_WINDOW = 0,
    OF_FULLSCREEN = 1,
    OF_GAME_MODE = 2,
};
