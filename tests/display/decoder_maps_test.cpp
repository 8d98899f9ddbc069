// What the processes forked for decoding hold in memory, read from /proc/PID/maps: a decoder
// forked before the window opened and one forked after it, and the zygote that forks them, hold no
// shared writable mapping (X shared memory, a driver's cache index on disk), no mapping that is
// both writable and executable (the driver's compiled shaders), and no file but the picture, the
// libraries the program held before it had a window and those the zygote loaded then (the
// decoders' libraries, FreeImage's among them), which the game's own process never maps.
#include "ofImage.h"
#include "decoder/ofDecoderPolicy.h"
#include "game/picture/ofPictureDecoder.h"
#include "ofUtils.h"
#include "test_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Mapping {
    std::string permissions;  // "rw-p", "r-xs", ...
    std::string path;         // "" for anonymous memory
};

std::vector<Mapping> mapsOf(pid_t pid) {
    std::vector<Mapping> mappings;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, offset, device, inode;
        Mapping mapping;
        fields >> range >> mapping.permissions >> offset >> device >> inode;
        std::getline(fields >> std::ws, mapping.path);
        mappings.push_back(mapping);
    }
    return mappings;
}

std::set<std::string> filesOf(pid_t pid) {
    std::set<std::string> files;
    for (const Mapping& mapping : mapsOf(pid)) {
        if (!mapping.path.empty() && mapping.path[0] == '/') {
            files.insert(mapping.path);
        }
    }
    return files;
}

// Libraries that only the zygote and the decoders call, by the start of their file names: FreeImage
// and what it pulls in among them.
const char* const decodersOnlyLibraries[] = {"libfreeimage", "libraw.so", "libtiff.so", "libheif.so",
                                             "libjxl.so", "libde265.so", "libseccomp.so"};

bool anyNamed(const std::set<std::string>& files, const std::string& library) {
    return std::any_of(files.begin(), files.end(), [&](const std::string& file) {
        return fs::path(file).filename().string().rfind(library, 0) == 0;
    });
}

std::set<pid_t> childrenOf(pid_t pid) {
    std::set<pid_t> children;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream list(task.path() / "children");
        pid_t child = 0;
        while (list >> child) {
            children.insert(child);
        }
    }
    return children;
}

TEST(DecoderMapsTest, DecodersForkedBeforeAndAfterTheWindowOpenedHoldNothingOfIt) {
    // The zygote, as the kit's runner makes it: before anything of the window system.
    ofStartPictureDecoder();
    const std::set<std::string> ownLibraries = filesOf(getpid());
    // The zygote's files once it has forked its first spare, its set-up done: the decoders'
    // libraries besides the program's.
    std::set<pid_t> zygoteAndSpare;
    for (int attempt = 0; attempt < 1000 && zygoteAndSpare.size() < 2; ++attempt) {
        usleep(5000);
        zygoteAndSpare = childrenOf(getpid());
    }
    ASSERT_EQ(zygoteAndSpare.size(), 2u);
    std::set<std::string> decodersLibraries;
    for (const pid_t pid : zygoteAndSpare) {
        const std::set<std::string> files = filesOf(pid);
        decodersLibraries.insert(files.begin(), files.end());
    }
    TestWindow window;
    ASSERT_TRUE(window.ready);
    window.beginFrame();
    const std::set<pid_t> forkedBeforeTheWindow = childrenOf(getpid());  // the zygote and its spare

    char pattern[] = "/tmp/decoder-maps-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dataFolder = fs::path(pattern) / "";
    ofSetDataPathRoot(dataFolder);
    fs::copy_file(fs::path(FIXTURES_DIR) / "baseline.jpg", dataFolder / "img.jpg");
    const std::string picture = (dataFolder / "img.jpg").string();

    // Each holds its picture in a decoder of its own: the first in the spare forked before the
    // window, the second in one forked after it.
    ofImage first;
    ofImage second;
    ASSERT_TRUE(first.load("img.jpg"));
    ASSERT_TRUE(second.load("img.jpg"));
    const std::set<pid_t> forked = childrenOf(getpid());
    fs::remove_all(dataFolder);

    // The game itself holds the driver by now: what the decoders must not.
    const std::set<std::string> gameFiles = filesOf(getpid());
    EXPECT_FALSE(std::includes(ownLibraries.begin(), ownLibraries.end(), gameFiles.begin(), gameFiles.end()));
    // The decoders' libraries are the zygote's alone: none of them in the game, every one in the zygote.
    for (const char* library : decodersOnlyLibraries) {
        EXPECT_FALSE(anyNamed(gameFiles, library)) << "the game maps " << library;
        EXPECT_TRUE(anyNamed(decodersLibraries, library)) << "the zygote lacks " << library;
    }

    std::vector<pid_t> forkedAfterTheWindow;
    std::set_difference(forked.begin(), forked.end(), forkedBeforeTheWindow.begin(), forkedBeforeTheWindow.end(),
                        std::back_inserter(forkedAfterTheWindow));
    EXPECT_GE(forkedBeforeTheWindow.size(), 2u);
    EXPECT_GE(forkedAfterTheWindow.size(), 1u);
    for (const pid_t pid : forked) {
        const std::vector<Mapping> mappings = mapsOf(pid);
        EXPECT_FALSE(mappings.empty()) << pid;
        // The zygote has one thread; each decoder the game took its pool besides, made before its
        // lock-down, whose stacks are anonymous memory like any other. A spare still in the zygote's
        // group may be making its pool as this reads.
        const auto threads = std::distance(fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"), {});
        const long withPool = 1 + static_cast<long>(ofDecoderPoolThreads());
        if (getpgid(pid) == pid) {
            EXPECT_EQ(threads, 1) << pid;
        } else if (getpgid(pid) == getpgid(getpid())) {
            EXPECT_EQ(threads, withPool) << pid;
        } else {
            EXPECT_LE(threads, withPool) << pid;
        }
        for (const Mapping& mapping : mappings) {
            const std::string& modes = mapping.permissions;
            const bool writable = modes.find('w') != std::string::npos;
            EXPECT_FALSE(writable && modes.find('s') != std::string::npos) << pid << ": " << modes << " " << mapping.path;
            EXPECT_FALSE(writable && modes.find('x') != std::string::npos) << pid << ": " << modes << " " << mapping.path;
            if (!mapping.path.empty() && mapping.path[0] == '/') {
                EXPECT_TRUE(ownLibraries.count(mapping.path) == 1 || decodersLibraries.count(mapping.path) == 1 ||
                            mapping.path == picture)
                    << pid << ": " << modes << " " << mapping.path;
            }
        }
    }

    first.resize(50, 50);
    second.resize(50, 50);
    ASSERT_EQ(first.getPixels().size(), 50u * 50u * 3u);
    EXPECT_TRUE(std::equal(first.getPixels().getData(), first.getPixels().getData() + first.getPixels().size(),
                           second.getPixels().getData()));
}

}  // namespace
