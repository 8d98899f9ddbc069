#include "module/ofHeifReader.h"

#include "module/ofHeifHevcCodec.h"
#include "wire/ofPictureLimits.h"
#include "ofPixels.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>

namespace {

// The brands under which HEIF files hold still pictures: HEVC-coded ones (heic, heix, heim, heis),
// any coding (mif1, mif2) and AV1-coded ones (avif).
bool isStillPictureBrand(const unsigned char* brand) {
    static const char* const brands[] = {"heic", "heix", "heim", "heis", "mif1", "mif2", "avif"};
    return std::any_of(std::begin(brands), std::end(brands),
                       [brand](const char* known) { return std::memcmp(brand, known, 4) == 0; });
}

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           bytes[3];
}

// Each colour divided by its alpha, rounded, as avifdec writes a premultiplied AVIF: the colours
// of a pixel with no alpha are 0.
void unpremultiply(ofPixels& picture) {
    for (int row = 0; row < picture.getHeight(); ++row) {
        unsigned char* pixel = picture.getRow(row);
        for (int column = 0; column < picture.getWidth(); ++column, pixel += 4) {
            const unsigned alpha = pixel[3];
            for (int channel = 0; channel < 3 && alpha < 255; ++channel) {
                pixel[channel] = alpha == 0 ? 0 : static_cast<unsigned char>(std::min(255u, (pixel[channel] * 255u + alpha / 2) / alpha));
            }
        }
    }
}

}  // namespace

struct ofHeifReader::Library {
    heif_context* context = nullptr;
    heif_image_handle* primary = nullptr;
    ~Library() {
        if (primary) {
            heif_image_handle_release(primary);
        }
        if (context) {
            heif_context_free(context);
        }
    }
};

void ofHeifReader::prepare() {
    static const bool prepared = [] {
        heif_init(nullptr);
        heif_register_decoder_plugin(&ofHeifHevcCodec());
        return true;
    }();
    (void)prepared;
}

bool ofHeifReader::recognises(const unsigned char* bytes, std::size_t length) {
    // size, "ftyp", major brand, minor version, then compatible brands to the end of the box.
    if (length < 16 || std::memcmp(bytes + 4, "ftyp", 4) != 0) {
        return false;
    }
    const std::size_t boxEnd = std::min<std::size_t>(bigEndian32(bytes), length);
    if (boxEnd < 16) {
        return false;
    }
    if (isStillPictureBrand(bytes + 8)) {
        return true;
    }
    for (std::size_t brand = 16; brand + 4 <= boxEnd; brand += 4) {
        if (isStillPictureBrand(bytes + brand)) {
            return true;
        }
    }
    return false;
}

ofHeifReader::ofHeifReader(const unsigned char* bytes, std::size_t length) : library(std::make_unique<Library>()) {
    library->context = heif_context_alloc();
    if (!library->context) {
        return;
    }
    // Tiles are decoded one after another on the decoder's own thread, which may start no other.
    heif_context_set_max_decoding_threads(library->context, 0);
    heif_context_set_maximum_image_size_limit(library->context, static_cast<int>(ofMaxPictureSide));
    if (heif_context_read_from_memory_without_copy(library->context, bytes, length, nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(library->context, &library->primary).code != heif_error_Ok) {
        return;
    }
    const int width = heif_image_handle_get_width(library->primary);
    const int height = heif_image_handle_get_height(library->primary);
    if (width > 0 && height > 0) {
        declareSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    }
}

ofHeifReader::~ofHeifReader() = default;

bool ofHeifReader::decode(ofPixels& picture) {
    if (!library->primary || width() == 0) {
        return false;
    }
    const bool alpha = heif_image_handle_has_alpha_channel(library->primary) != 0;
    const int channels = alpha ? 4 : 3;
    std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(heif_decoding_options_alloc(),
                                                                                    heif_decoding_options_free);
    if (!options) {
        return false;
    }
    options->convert_hdr_to_8bit = 1;
#if LIBHEIF_HAVE_VERSION(1, 21, 0)
    // The AV1 codecs decode on the calling thread alone (the kit's own HEVC codec always does). Before
    // that, libheif asks dav1d for its default, as many threads as processors, which it cannot
    // count in the decoder: one.
    options->num_codec_threads = 1;
#endif
    heif_image* decoded = nullptr;
    if (heif_decode_image(library->primary, &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
            .code != heif_error_Ok) {
        return false;
    }
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> image(decoded, heif_image_release);
    int stride = 0;
    const std::uint8_t* rows = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!rows || static_cast<std::uint64_t>(width) != this->width() ||
        static_cast<std::uint64_t>(height) != this->height() ||
        heif_image_get_bits_per_pixel(image.get(), heif_channel_interleaved) != 8 * channels ||
        stride < width * channels) {
        return false;
    }
    picture.allocate(width, height, channels);
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* source = rows + static_cast<std::ptrdiff_t>(row) * stride;
        std::copy(source, source + picture.getRowBytes(), picture.getRow(row));
    }
    // libheif hands over the colours of a picture whose alpha the file says is premultiplied as
    // they are stored, multiplied by their alpha; viewers divide it out, as the kit's pictures
    // hold their alpha apart (the texture blends by it).
    if (alpha && heif_image_is_premultiplied_alpha(image.get())) {
        unpremultiply(picture);
    }
    return true;
}
