// Fuzzes the sprite loader: any bytes become the game's sprite file, img.jpg in a data folder of
// their own, and are loaded and resized to 50 x 50 as the game does, then turned into the pixels
// that drawing would upload. No window: textures are only made when drawing.
#include "ofImage.h"
#include "ofLog.h"
#include "game/picture/ofPictureDecoder.h"
#include "ofUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path dataFolder;

void removeDataFolder() {
    std::error_code error;
    fs::remove_all(dataFolder, error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    std::string pattern = (fs::temp_directory_path() / "sprite-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::abort();
    }
    dataFolder = fs::path(pattern) / "";
    std::atexit(removeDataFolder);
    ofSetDataPathRoot(dataFolder);
    // A failed load logs three lines; at thousands of inputs a second they would only slow the run.
    ofSetLogLevel(OF_LOG_SILENT);
    // As the game makes it, while the process has one thread: libFuzzer starts its memory watch
    // after this, and a fork made beside a thread that holds the sanitizer allocator's lock
    // leaves the zygote stuck on it, so that every load waits out its budget.
    ofStartPictureDecoder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream file(dataFolder / "img.jpg", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!file) {
            std::abort();
        }
    }
    ofImage image;
    image.load("img.jpg");
    image.resize(50, 50);
    const ofPixels& pixels = image.getPixels();
    if (image.isAllocated() && (pixels.getWidth() != 50 || pixels.getHeight() != 50)) {
        std::abort();  // a loaded sprite always ends at 50 x 50
    }
    return 0;
}
