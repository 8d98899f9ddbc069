#include "module/ofJxlReader.h"

#include "ofPixels.h"
#include "wire/ofPictureLimits.h"

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <cstring>

struct ofJxlReader::Library {
    JxlDecoder* decoder = nullptr;
    ~Library() {
        if (decoder) {
            JxlDecoderDestroy(decoder);
        }
    }
};

namespace {

// libjxl's own pool: its threads wait on a condition variable between decodes. Never ended: the
// decoder runs on it to its end.
void* pool = nullptr;

constexpr unsigned char codestreamSignature[] = {0xFF, 0x0A};
constexpr unsigned char containerSignature[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

// The next event the decoder stops at: one of those subscribed, or where it fails. All the input
// is there from the start, so a decoder that asks for more has met a cut file.
JxlDecoderStatus nextEvent(JxlDecoder* decoder) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
    return status == JXL_DEC_NEED_MORE_INPUT ? JXL_DEC_ERROR : status;
}

}  // namespace

bool ofJxlReader::startThreads(unsigned count) {
    try {
        if (!pool && count > 0) {
            pool = JxlThreadParallelRunnerCreate(nullptr, count);
        }
    } catch (...) {
        return false;  // a thread that could not be made; nothing crosses the module's table
    }
    return pool != nullptr;
}

bool ofJxlReader::recognises(const unsigned char* bytes, std::size_t length) {
    return (length >= sizeof codestreamSignature &&
            std::memcmp(bytes, codestreamSignature, sizeof codestreamSignature) == 0) ||
           (length >= sizeof containerSignature &&
            std::memcmp(bytes, containerSignature, sizeof containerSignature) == 0);
}

ofJxlReader::ofJxlReader(const unsigned char* bytes, std::size_t length) : library(std::make_unique<Library>()) {
    // On the pool where there is one, made before the lock-down: the decoder can start no thread.
    JxlDecoder* decoder = library->decoder = JxlDecoderCreate(nullptr);
    if (!decoder || (pool && JxlDecoderSetParallelRunner(decoder, JxlThreadParallelRunner, pool) != JXL_DEC_SUCCESS) ||
        JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder, bytes, length) != JXL_DEC_SUCCESS) {
        return;
    }
    JxlDecoderCloseInput(decoder);
    JxlBasicInfo info{};
    if (nextEvent(decoder) != JXL_DEC_BASIC_INFO || JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS) {
        return;
    }
    // The decoder turns the picture as its orientation says; from 5 on that swaps its sides.
    const bool transposed = info.orientation >= JXL_ORIENT_TRANSPOSE;
    declareSize(transposed ? info.ysize : info.xsize, transposed ? info.xsize : info.ysize);
    // An animation's first frame may be blended from layers, which libjxl holds as it blends them.
    kind = info.have_animation ? ofDecoderBudget::PictureKind::animatedJpegXl : ofDecoderBudget::PictureKind::jpegXl;
    // Grey with alpha becomes RGBA, since the kit's pixels have no grey-and-alpha layout.
    channels = info.alpha_bits > 0 ? 4 : (info.num_color_channels == 1 ? 1 : 3);
}

ofJxlReader::~ofJxlReader() = default;

bool ofJxlReader::decode(ofPixels& picture) {
    JxlDecoder* decoder = library->decoder;
    if (!decoder || width() == 0) {
        return false;
    }
    const JxlPixelFormat format{static_cast<std::uint32_t>(channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (;;) {
        switch (nextEvent(decoder)) {
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            picture.allocate(static_cast<int>(width()), static_cast<int>(height()), channels);
            std::size_t bytes = 0;
            if (JxlDecoderImageOutBufferSize(decoder, &format, &bytes) != JXL_DEC_SUCCESS || bytes != picture.size() ||
                JxlDecoderSetImageOutBuffer(decoder, &format, picture.getData(), picture.size()) != JXL_DEC_SUCCESS) {
                return false;
            }
            break;
        }
        case JXL_DEC_FULL_IMAGE: return true;  // the first frame; any others are not looked at
        default: return false;
        }
    }
}
