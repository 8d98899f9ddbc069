// The watch over GLFW's Wayland poll: a poll stuck on a failed connection ends the process with
// the kit's line and status 0; a slow poll on a sound connection is left alone.
#include "game/platform/ofWaylandPollGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(WaylandPollGuard, PollStuckOnAFailedConnectionEndsTheGameWithTheKitsLine) {
    EXPECT_EXIT(
        {
            ofWaylandPollGuard guard([] { return true; });
            guard.run([] {
                for (;;) {  // as GLFW 3.4's loop retries on a failed connection with events queued
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        },
        testing::ExitedWithCode(0), "^\\[ error \\] ofAppGLFWWindow: the connection to the display is lost\n$");
}

TEST(WaylandPollGuard, SlowPollOnASoundConnectionComesBack) {
    ofWaylandPollGuard guard([] { return false; });
    guard.run([] { std::this_thread::sleep_for(std::chrono::milliseconds(8 * ofWaylandPollGuard::lookIntervalMs)); });
}

}  // namespace
