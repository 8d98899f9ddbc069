// Micro-benchmarks of what the game does per frame and at start-up, each beside the same work done
// directly (the way bench/floor.cpp does it) where there is such a thing.
//
//   chase step            Creature::moveTo, one easing step
//   position line         the line Entity::display writes, "x - y\n" and a flush, through a stream
//                         on a stdio FILE as std::cout is, into /dev/null; beside printf + fflush
//   line formatting       the same line into an ostringstream: the formatting alone
//   sprite load           ofImage::load + resize(50, 50), beside FreeImage's decode + rescale +
//                         a copy of the 50 x 50 result, for the game's sprite and for pictures made
//                         here: 1-megapixel JPEG and PNG, 12-megapixel JPEG
//   decoder round trip    ofImage::load of a 1 x 1 PNG, the decoder process's own cost, beside
//                         FreeImage's decode of it in the calling process
//   set-up's ten loads    ten ofImage::load + resize(50, 50) of the same file within one pass, as
//                         the game's set-up does, beside one decode + rescale
//   HEIF and JPEG XL      ofImage::load + resize(50, 50) of a 12-megapixel HEIC, AVIF and JPEG XL,
//                         beside their libraries' own command-line decoders on the same file:
//                         heif-convert (heif-dec) to Y4M, which skips the conversion to RGB, and
//                         djxl to PPM, with its default threads and with one; made with heif-enc
//                         and cjxl from the 12 MP picture, where those are installed
//
// Benchmark names end in /game for the game's and the kit's code and /floor for the direct way.
// Image loads need no drawing context: the texture is made when the image is first drawn.
#include "Creature.h"
#include "ofImage.h"
#include "game/picture/ofPictureCache.h"
#include "game/picture/ofPictureDecoder.h"
#include "picture.h"

#include <FreeImage.h>
#include <benchmark/benchmark.h>
#include <ext/stdio_sync_filebuf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <regex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Between two loads the game runs frames: at each frame's end it reaps its decoders and has the
// zygote fork the next spare, which is ready well within a frame (16 ms at 60 frames a second; a
// fork and a spare's start take about 4 ms of processor time). Each of the game's loads is timed so,
// with its spare ready. The direct way needs no pause (and gets none, which leaves its caches the
// warmer).
void betweenLoads(benchmark::State& state) {
    state.PauseTiming();
    ofReapPictureDecoders();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state.ResumeTiming();
}

void chaseStep(benchmark::State& state) {
    Creature creature(1, 1, 10, 100, true, "");
    const float targets[2][2] = {{700, 430}, {20, 10}};
    unsigned step = 0;
    for (auto _ : state) {
        const float* target = targets[(step++ >> 6) & 1];  // turn round every 64 steps
        creature.moveTo(target[0], target[1]);
        benchmark::DoNotOptimize(creature.x);
        benchmark::DoNotOptimize(creature.y);
    }
}

void positionLineGame(benchmark::State& state) {
    std::FILE* sink = std::fopen("/dev/null", "w");
    __gnu_cxx::stdio_sync_filebuf<char> buffer(sink);
    std::ostream out(&buffer);
    int x = 317;
    const int y = 204;
    for (auto _ : state) {
        out << x << " - " << y << '\n' << std::flush;
        x ^= 1;
    }
    std::fclose(sink);
}

void positionLineFloor(benchmark::State& state) {
    std::FILE* sink = std::fopen("/dev/null", "w");
    int x = 317;
    const int y = 204;
    for (auto _ : state) {
        std::fprintf(sink, "%d - %d\n", x, y);
        std::fflush(sink);
        x ^= 1;
    }
    std::fclose(sink);
}

void lineFormatting(benchmark::State& state) {
    std::ostringstream out;
    int x = 317;
    const int y = 204;
    for (auto _ : state) {
        out.str(std::string());
        out << x << " - " << y << '\n' << std::flush;
        benchmark::DoNotOptimize(out);
        x ^= 1;
    }
}

void spriteGame(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        ofImage image;
        if (!image.load(path)) {
            state.SkipWithError("load failed");
            return;
        }
        image.resize(50, 50);
        benchmark::DoNotOptimize(image.getPixels().getData());
        betweenLoads(state);
    }
}

void tenSpritesGame(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        const ofPictureCache::Pass setup;
        std::vector<ofImage> horde(10);
        for (ofImage& image : horde) {
            if (!image.load(path)) {
                state.SkipWithError("load failed");
                return;
            }
            image.resize(50, 50);
            benchmark::DoNotOptimize(image.getPixels().getData());
        }
        betweenLoads(state);
    }
}

void roundTripGame(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        ofImage image;
        if (!image.load(path)) {
            state.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(image.getWidth());
        betweenLoads(state);
    }
}

void roundTripFloor(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        FIBITMAP* decoded = FreeImage_Load(FreeImage_GetFileType(path.c_str(), 0), path.c_str(), 0);
        if (!decoded) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(FreeImage_GetWidth(decoded));
        FreeImage_Unload(decoded);
    }
}

// A command line run to its end, as a shell runs it.
void commandFloor(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("command failed");
            return;
        }
    }
}

void spriteFloor(benchmark::State& state, const std::string& path) {
    std::vector<unsigned char> rgb(50 * 50 * 3);
    for (auto _ : state) {
        FIBITMAP* decoded = FreeImage_Load(FreeImage_GetFileType(path.c_str(), 0), path.c_str(), 0);
        FIBITMAP* scaled = decoded ? FreeImage_Rescale(decoded, 50, 50, FILTER_BICUBIC) : nullptr;
        if (!scaled) {
            state.SkipWithError("decode failed");
            FreeImage_Unload(decoded);
            return;
        }
        for (int row = 0; row < 50; ++row) {
            const BYTE* source = FreeImage_GetScanLine(scaled, 49 - row);
            unsigned char* target = &rgb[static_cast<std::size_t>(row) * 150];
            for (int column = 0; column < 50; ++column, source += 3, target += 3) {
                target[0] = source[FI_RGBA_RED];
                target[1] = source[FI_RGBA_GREEN];
                target[2] = source[FI_RGBA_BLUE];
            }
        }
        benchmark::DoNotOptimize(rgb.data());
        FreeImage_Unload(scaled);
        FreeImage_Unload(decoded);
    }
}

}  // namespace

// Whether --benchmark_filter (a regular expression, as Google Benchmark reads it) picks a row of
// this name: the libraries' tools take most of a minute to make their files, for rows left out.
bool picked(int argc, char** argv, const std::string& name) {
    const std::string option = "--benchmark_filter=";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind(option, 0) == 0) {
            const std::string filter = argument.substr(option.size());
            return filter.empty() || filter == "all" ||
                   std::regex_search(name, std::regex(filter, std::regex::extended));
        }
    }
    return true;
}

int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    benchmark::Initialize(&argc, argv);
    // As the game makes it: before any work of the process's own, whose heap its decoders would
    // otherwise start with (and copy each page of that they write).
    ofStartPictureDecoder();

    char pattern[] = "/tmp/zombies-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder(pattern);
    struct Picture {
        std::string label;
        std::string path;
        int width;
        int height;
    };
    const std::vector<Picture> pictures = {
        {"sprite 200x200 JPEG", SPRITE_FILE, 0, 0},
        {"1 MP JPEG", (folder / "1mp.jpg").string(), 1152, 864},
        {"1 MP PNG", (folder / "1mp.png").string(), 1152, 864},
        {"12 MP JPEG", (folder / "12mp.jpg").string(), 4000, 3000},
        {"1x1 PNG", (folder / "1x1.png").string(), 1, 1},
    };
    for (const Picture& picture : pictures) {
        if (picture.width > 0 && !writeBenchPicture(picture.path, picture.width, picture.height)) {
            std::fprintf(stderr, "couldn't write %s\n", picture.path.c_str());
            return 1;
        }
    }

    benchmark::RegisterBenchmark("chase step/game", chaseStep);
    benchmark::RegisterBenchmark("position line/game", positionLineGame);
    benchmark::RegisterBenchmark("position line/floor", positionLineFloor);
    benchmark::RegisterBenchmark("line formatting/game", lineFormatting);
    const std::string onePixel = pictures.back().path;
    benchmark::RegisterBenchmark("decoder round trip, 1x1 PNG/game", [onePixel](benchmark::State& state) {
        roundTripGame(state, onePixel);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("decoder round trip, 1x1 PNG/floor", [onePixel](benchmark::State& state) {
        roundTripFloor(state, onePixel);
    })->Unit(benchmark::kMillisecond);
    for (const Picture& picture : pictures) {
        if (picture.width == 1) {
            continue;
        }
        const std::string name = "load + resize 50x50, " + picture.label;
        const std::string path = picture.path;
        benchmark::RegisterBenchmark((name + "/game").c_str(), [path](benchmark::State& state) { spriteGame(state, path); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/floor").c_str(), [path](benchmark::State& state) { spriteFloor(state, path); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ten " + name + " in one pass/game").c_str(),
                                     [path](benchmark::State& state) { tenSpritesGame(state, path); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ten " + name + " in one pass/floor").c_str(),
                                     [path](benchmark::State& state) { spriteFloor(state, path); })
            ->Unit(benchmark::kMillisecond);
    }

    // The libraries' own tools, each beside the game's load of the same file. heif-dec is
    // heif-convert's newer name (libheif 1.17 on).
    const std::string twelve = (folder / "12mp.png").string();
    const std::string heifDecoder = std::system("command -v heif-dec >/dev/null") == 0 ? "heif-dec" : "heif-convert";
    struct Tool {
        std::string label;
        std::string file;
        std::string encode;
        std::string decode;
    };
    const std::string quiet = " >/dev/null 2>&1";
    const std::vector<Tool> tools = {
        {"12 MP HEIC, vs heif-convert to Y4M", "12mp.heic", "heif-enc -q 90 '" + twelve + "' -o ", heifDecoder + " "},
        {"12 MP AVIF, vs heif-convert to Y4M", "12mp.avif", "heif-enc -A -q 90 '" + twelve + "' -o ",
         heifDecoder + " "},
        {"12 MP JPEG XL, vs djxl to PPM", "12mp.jxl", "cjxl '" + twelve + "' ", "djxl "},
        {"12 MP JPEG XL, vs djxl to PPM on one thread", "12mp.jxl", "", "djxl --num_threads=1 "},
    };
    const auto toolPicked = [&arguments](const Tool& tool) {
        const std::string name = "load + resize 50x50, " + tool.label;
        return picked(static_cast<int>(arguments.size()), arguments.data(), name + "/game") ||
               picked(static_cast<int>(arguments.size()), arguments.data(), name + "/floor");
    };
    if (std::any_of(tools.begin(), tools.end(), toolPicked) && writeBenchPicture(twelve, 4000, 3000)) {
        for (const Tool& tool : tools) {
            if (!toolPicked(tool)) {
                continue;
            }
            const std::string file = (folder / tool.file).string();
            if (!tool.encode.empty() && std::system((tool.encode + "'" + file + "'" + quiet).c_str()) != 0) {
                std::fprintf(stderr, "couldn't write %s: the %s row is left out\n", file.c_str(), tool.label.c_str());
                continue;
            }
            if (!fs::exists(file)) {
                continue;
            }
            const std::string output = file + (tool.decode.rfind("djxl", 0) == 0 ? ".ppm" : ".y4m");
            const std::string command = tool.decode + "'" + file + "' '" + output + "'" + quiet;
            const std::string name = "load + resize 50x50, " + tool.label;
            benchmark::RegisterBenchmark((name + "/game").c_str(), [file](benchmark::State& state) { spriteGame(state, file); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((name + "/floor").c_str(),
                                         [command](benchmark::State& state) { commandFloor(state, command); })
                ->Unit(benchmark::kMillisecond);
        }
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(folder);
    return 0;
}
