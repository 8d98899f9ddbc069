// Test pictures for the benchmarks, made on the spot: a photograph-like RGB picture (smooth
// gradients, waves and a little grain, so that JPEG has real work to do) written by FreeImage.
#pragma once

#include <FreeImage.h>

#include <cmath>
#include <cstdint>
#include <string>

// Writes a width x height picture as JPEG (quality 90, 4:2:0) or PNG, chosen by the file's
// extension. The same arguments give the same pixels every time. Returns false on failure.
inline bool writeBenchPicture(const std::string& path, int width, int height) {
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    if (!bitmap) {
        return false;
    }
    std::uint32_t seed = 0x9e3779b9u;
    for (int row = 0; row < height; ++row) {
        BYTE* pixel = FreeImage_GetScanLine(bitmap, row);
        const double v = static_cast<double>(row) / height;
        for (int column = 0; column < width; ++column, pixel += 3) {
            const double u = static_cast<double>(column) / width;
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>(seed >> 28) - 8;
            const double wave = std::sin(u * 37.0 + std::sin(v * 11.0) * 3.0) * std::cos(v * 23.0 - u * 5.0);
            const auto channel = [grain](double value) {
                const int level = static_cast<int>(value * 255.0) + grain;
                return static_cast<BYTE>(level < 0 ? 0 : level > 255 ? 255 : level);
            };
            pixel[FI_RGBA_RED] = channel(0.5 + 0.35 * wave * u + 0.15 * v);
            pixel[FI_RGBA_GREEN] = channel(0.3 + 0.4 * v * (1 - u) + 0.2 * wave);
            pixel[FI_RGBA_BLUE] = channel(0.6 - 0.3 * u + 0.25 * wave * v);
        }
    }
    const bool png = path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0;
    const BOOL saved = png ? FreeImage_Save(FIF_PNG, bitmap, path.c_str(), PNG_DEFAULT)
                           : FreeImage_Save(FIF_JPEG, bitmap, path.c_str(), 90 | JPEG_SUBSAMPLING_420);
    FreeImage_Unload(bitmap);
    return saved == TRUE;
}
