// A picture in main memory: 8 bits per channel, rows top first, channels interleaved
// (grey; red, green, blue; or red, green, blue, alpha).
#pragma once

#include <cstddef>
#include <vector>

class ofPixels {
public:
    void allocate(int width, int height, int numChannels);
    void clear();

    bool isAllocated() const { return !data.empty(); }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getNumChannels() const { return numChannels; }
    std::size_t getRowBytes() const { return static_cast<std::size_t>(width) * numChannels; }
    std::size_t size() const { return data.size(); }

    unsigned char* getData() { return data.data(); }
    const unsigned char* getData() const { return data.data(); }
    unsigned char* getRow(int row) { return data.data() + row * getRowBytes(); }
    const unsigned char* getRow(int row) const { return data.data() + row * getRowBytes(); }

private:
    std::vector<unsigned char> data;
    int width = 0;
    int height = 0;
    int numChannels = 0;
};
