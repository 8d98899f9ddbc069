/*
 * Two lists remember the decodes and resizes of the current pass, and lookups scan them from the
 * front. Both keep methods go through keepingForThePass, which refuses outside a pass and
 * otherwise registers forgetThePass to empty the lists. Nothing checks for duplicates, so a caller
 * looks an entry up before keeping it.
 */
#include "game/picture/ofPictureCache.h"

#include "ofPixels.h"
#include "ofTexture.h"

#include <vector>

namespace {

struct DecodedEntry {
    ofFileStamp stamp;
    std::shared_ptr<const ofDecodedPicture> picture;
};

// Holding the source keeps its address from being reused by another picture, which matters because
// findResized compares addresses.
struct ResizedEntry {
    std::shared_ptr<const ofDecodedPicture> source;
    int width;
    int height;
    ofPixels pixels;
    std::shared_ptr<ofTexture> texture;
};

// A pass holds a picture or two; a list is all it needs.
std::vector<DecodedEntry> decodedInPass;
std::vector<ResizedEntry> resizedInPass;

// Clearing alone would leave the vectors' capacity allocated, hence the request to shrink.
void forgetThePass() {
    decodedInPass.clear();
    decodedInPass.shrink_to_fit();
    resizedInPass.clear();
    resizedInPass.shrink_to_fit();
}

// Whether the cache keeps anything: only in a pass, which then forgets it as it ends.
bool keepingForThePass() {
    if (!ofPass::open()) {
        return false;
    }
    ofPass::onEnd(&forgetThePass);
    return true;
}

}  // namespace

ofFileStamp ofFileStamp::of(const struct stat& status) {
    ofFileStamp stamp;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified = status.st_mtim;
    return stamp;
}

// The modification time counts to the nanosecond, so a rewrite within the same second can still
// differ.
bool ofFileStamp::operator==(const ofFileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

bool ofPictureCache::findDecoded(const ofFileStamp& stamp, std::shared_ptr<const ofDecodedPicture>& picture) {
    for (const DecodedEntry& entry : decodedInPass) {
        if (entry.stamp == stamp) {
            picture = entry.picture;
            return true;
        }
    }
    return false;
}

void ofPictureCache::keepDecoded(const ofFileStamp& stamp, const std::shared_ptr<const ofDecodedPicture>& picture) {
    if (keepingForThePass()) {
        decodedInPass.push_back({stamp, picture});
    }
}

// The returned pointer leads into the list: copy the pixels before the next keepResized, which may
// move the entries, and before the pass ends.
const ofPixels* ofPictureCache::findResized(const ofDecodedPicture* source, int width, int height,
                                           std::shared_ptr<ofTexture>& texture) {
    for (const ResizedEntry& entry : resizedInPass) {
        if (entry.source.get() == source && entry.width == width && entry.height == height) {
            texture = entry.texture;
            return &entry.pixels;
        }
    }
    return nullptr;
}

void ofPictureCache::keepResized(const std::shared_ptr<const ofDecodedPicture>& source, int width, int height,
                                 const ofPixels& pixels, const std::shared_ptr<ofTexture>& texture) {
    if (keepingForThePass()) {
        // The entry takes its own copy of the pixels but shares the texture.
        resizedInPass.push_back({source, width, height, pixels, texture});
    }
}
