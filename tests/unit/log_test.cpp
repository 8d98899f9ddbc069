// The kit's log: the line format and the stream each level goes to.
#include "ofLog.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace {

// Captures what the log writes to standard output and standard error.
class LogCapture {
public:
    // rdbuf(new) installs a buffer and returns the old one, so one initialiser both redirects and
    // remembers. The order of the members matters: out and err are declared first, so their
    // buffers exist when savedOut and savedErr are initialised.
    LogCapture() : savedOut(std::cout.rdbuf(out.rdbuf())), savedErr(std::cerr.rdbuf(err.rdbuf())) {}
    ~LogCapture() {
        // The old buffers go back before out and err are destroyed. Without this, std::cout and
        // std::cerr would write into dead buffers once a test ended.
        std::cout.rdbuf(savedOut);
        std::cerr.rdbuf(savedErr);
    }
    std::ostringstream out;
    std::ostringstream err;

private:
    std::streambuf* savedOut;
    std::streambuf* savedErr;
};

TEST(Log, LineFormat) {
    struct Case {
        ofLogLevel level;
        const char* line;
    };
    for (const Case& c : {
             Case{OF_LOG_ERROR, "[ error ] ofImage: loadImage(): couldn't load image from \"img.jpg\""},
             Case{OF_LOG_WARNING, "[warning] ofImage: loadImage(): couldn't load image from \"img.jpg\""},
             Case{OF_LOG_NOTICE, "[notice ] ofImage: loadImage(): couldn't load image from \"img.jpg\""},
         }) {
        EXPECT_EQ(ofFormatLogLine(c.level, "ofImage", "loadImage(): couldn't load image from \"img.jpg\""),
                  c.line);
        // Names are padded to seven characters, as in " error " and "notice ", which keeps the
        // text after the bracket in one column.
        EXPECT_EQ(ofGetLogLevelName(c.level).size(), 7u);
    }
}

TEST(Log, WarningsGoToStandardOutputAndErrorsToStandardError) {
    LogCapture capture;
    ofLogWarning("ofGLRenderer", "drawing an unallocated texture");
    ofLogError("ofImage", "getBmpFromPixels(): unable to get FIBITMAP from ofPixels");
    ofLogNotice("app", "hello");
    // The error logged between these two leaves no gap here.
    EXPECT_EQ(capture.out.str(), "[warning] ofGLRenderer: drawing an unallocated texture\n"
                                 "[notice ] app: hello\n");
    EXPECT_EQ(capture.err.str(), "[ error ] ofImage: getBmpFromPixels(): unable to get FIBITMAP from ofPixels\n");
}

TEST(Log, LevelThreshold) {
    LogCapture capture;
    EXPECT_EQ(ofGetLogLevel(), OF_LOG_NOTICE);
    ofLog(OF_LOG_VERBOSE, "app", "not shown at the default level");
    ofSetLogLevel(OF_LOG_ERROR);
    ofLogWarning("app", "not shown above warnings");
    ofLogError("app", "shown");
    // The level outlives the test, so it is put back. The check for OF_LOG_NOTICE at the top would
    // fail on a repeated run otherwise.
    ofSetLogLevel(OF_LOG_NOTICE);
    EXPECT_EQ(capture.out.str(), "");
    EXPECT_EQ(capture.err.str(), "[ error ] app: shown\n");
}

}  // namespace
