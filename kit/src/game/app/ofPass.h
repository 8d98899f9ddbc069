// The frame loop's passes (the set-up, or one frame) and the end of each frame, as the kit's parts
// see them: a part that keeps something for the length of a pass, or has work once a frame,
// registers a listener here, and the loop calls none of them by name. Run by the game.
#pragma once

class ofPass {
public:
    // A pass lasts as long as this object; a pass inside a pass is part of it.
    ofPass();
    // Ending the outermost pass calls every pass-end listener.
    ~ofPass();
    ofPass(const ofPass&) = delete;
    ofPass& operator=(const ofPass&) = delete;

    // Whether a pass is open.
    static bool open();
    // Has listener called as each outermost pass ends; once, however often it is asked.
    static void onEnd(void (*listener)());
};

// Has listener called once a frame, after the frame is drawn and before the window's events are
// processed; once, however often it is asked.
void ofAddFrameEndListener(void (*listener)());
// Calls every frame-end listener: the frame loop's, once a frame.
void ofEndFrame();
