// The game: a horde of zombies that chases the mouse.
#pragma once

#include "BasicZombie.h"
#include "ofMain.h"

#include <vector>

class ofApp : public ofBaseApp {
public:
    void setup() override;
    // Takes one chase step per call, so the horde's pace follows the update rate.
    void update() override;
    void draw() override;

    // This handler and those below have empty bodies; update reads the mouse position from mouseX
    // and mouseY instead.
    void windowResized(int width, int height) override;
    void keyPressed(int key) override;
    void keyReleased(int key) override;
    void mouseMoved(int x, int y) override;
    void mouseDragged(int x, int y, int button) override;
    void mousePressed(int x, int y, int button) override;
    void mouseReleased(int x, int y, int button) override;
    void mouseEntered(int x, int y) override;
    void mouseExited(int x, int y) override;
    void dragEvent(ofDragInfo dragInfo) override;
    void gotMessage(ofMessage message) override;

    // Filled by setup and held by value: growth relocates the zombies, which invalidates pointers
    // and references to them.
    std::vector<BasicZombie> zombies;
};
