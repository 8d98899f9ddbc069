#include "ofApp.h"
#include "ofMain.h"

int main() {
    ofSetupOpenGL(720, 480, OF_WINDOW);
    // The kit owns the application from here and deletes it when the loop ends.
    ofRunApp(new ofApp());
    return 0;
}
