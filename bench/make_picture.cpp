// make-picture WIDTH HEIGHT FILE: writes a benchmark picture (JPEG or PNG, by FILE's extension).
#include "picture.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT FILE.jpg|FILE.png\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    if (width <= 0 || height <= 0 || !writeBenchPicture(argv[3], width, height)) {
        std::fprintf(stderr, "%s: couldn't write %s\n", argv[0], argv[3]);
        return 1;
    }
    return 0;
}
