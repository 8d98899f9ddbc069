// A hidden 720 x 480 kit window whose drawing can be read back pixel for pixel, and a capture of
// what the kit and the game write to standard output and standard error.
#pragma once

#include "game/picture/ofPictureDecoder.h"
#include "ofAppGLFWWindow.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

class TestWindow {
public:
    static constexpr int width = 720;
    static constexpr int height = 480;

    TestWindow() {
        // As the kit's runner starts: the picture part before the window.
        ofStartPictureDecoder();
        ofWindowSettings settings;
        settings.width = width;
        settings.height = height;
        ready = window.setup(settings);
    }

    bool ready = false;

    // Starts a frame: the surface cleared to the background, the screen projection set.
    void beginFrame() {
        window.makeContextCurrent();
        window.getRenderer().startRender(width, height);
    }

    // The frame's pixel at (x, y), with y counted from the top.
    std::array<int, 3> pixel(int x, int y) {
        unsigned char rgb[3] = {};
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, height - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        return {rgb[0], rgb[1], rgb[2]};
    }

    // The frame's rows top first, RGB.
    std::vector<unsigned char> region(int x, int y, int w, int h) {
        std::vector<unsigned char> bottomUp(static_cast<std::size_t>(w) * h * 3);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, height - y - h, w, h, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
        std::vector<unsigned char> topDown(bottomUp.size());
        const std::size_t rowBytes = static_cast<std::size_t>(w) * 3;
        for (int row = 0; row < h; ++row) {
            std::copy_n(bottomUp.begin() + (h - 1 - row) * rowBytes, rowBytes, topDown.begin() + row * rowBytes);
        }
        return topDown;
    }

    ofAppGLFWWindow window;
};

constexpr std::array<int, 3> background{200, 200, 200};

// Captures what reaches the process's standard output and standard error, below every library's
// buffering: only what was written and flushed is seen.
class OutputCapture {
public:
    OutputCapture() {
        std::cout.flush();
        std::fflush(nullptr);
        outFile = std::tmpfile();
        errFile = std::tmpfile();
        savedOut = dup(STDOUT_FILENO);
        savedErr = dup(STDERR_FILENO);
        dup2(fileno(outFile), STDOUT_FILENO);
        dup2(fileno(errFile), STDERR_FILENO);
    }
    ~OutputCapture() {
        stop();
        std::fclose(outFile);
        std::fclose(errFile);
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Gives the streams back; what was captured stays readable.
    void stop() {
        if (savedOut < 0) {
            return;
        }
        std::cout.flush();
        std::fflush(nullptr);
        dup2(savedOut, STDOUT_FILENO);
        dup2(savedErr, STDERR_FILENO);
        close(savedOut);
        close(savedErr);
        savedOut = savedErr = -1;
    }

    // What has reached the stream so far; nothing is flushed to get it.
    std::string outText() const { return contents(outFile); }
    std::string errText() const { return contents(errFile); }

private:
    static std::string contents(std::FILE* file) {
        std::string text;
        char buffer[4096];
        off_t offset = 0;
        for (ssize_t got; (got = pread(fileno(file), buffer, sizeof buffer, offset)) > 0; offset += got) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

    std::FILE* outFile = nullptr;
    std::FILE* errFile = nullptr;
    int savedOut = -1;
    int savedErr = -1;
};
