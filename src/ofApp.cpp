#include "ofApp.h"

#include <string>

namespace {
constexpr int hordeSize = 10;
}

void ofApp::setup() {
    for (int i = 0; i < hordeSize; ++i) {
        std::string imagePath = "img.jpg";
        zombies.push_back(BasicZombie(1, 1, 10, 100, true, imagePath));
    }
}

void ofApp::update() {
    for (BasicZombie& zombie : zombies) {
        zombie.moveTo(static_cast<float>(mouseX), static_cast<float>(mouseY));
    }
}

void ofApp::draw() {
    for (const BasicZombie& zombie : zombies) {
        zombie.display();
    }
}

void ofApp::windowResized(int /*width*/, int /*height*/) {}
void ofApp::keyPressed(int /*key*/) {}
void ofApp::keyReleased(int /*key*/) {}
void ofApp::mouseMoved(int /*x*/, int /*y*/) {}
void ofApp::mouseDragged(int /*x*/, int /*y*/, int /*button*/) {}
void ofApp::mousePressed(int /*x*/, int /*y*/, int /*button*/) {}
void ofApp::mouseReleased(int /*x*/, int /*y*/, int /*button*/) {}
void ofApp::mouseEntered(int /*x*/, int /*y*/) {}
void ofApp::mouseExited(int /*x*/, int /*y*/) {}
void ofApp::dragEvent(ofDragInfo /*dragInfo*/) {}
void ofApp::gotMessage(ofMessage /*message*/) {}
