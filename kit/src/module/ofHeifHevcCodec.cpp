/*
 * Offers libheif a table of functions that passes HEVC data on to libde265. For a picture, a
 * Decoder is made, the coded units are pushed into its libde265 context, and decodeImage then
 * drains that context and copies what comes out into an image of libheif's own. The context is the
 * state these steps share, so the pushes must come before the decoding and the Decoder must
 * outlive both. Failures travel back as heif_error values, and half-built images are released on
 * the way. The newer entry points wrap the older ones, so both follow the same path.
 */
#include "module/ofHeifHevcCodec.h"

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// Ahead of libheif's own HEVC codecs, which claim 100.
constexpr int priority = 200;

// Owns one libde265 context. The context is null when libde265 could not make one, which
// newDecoder checks, so the other functions use it unchecked.
struct Decoder {
    de265_decoder_context* context = de265_new_decoder();
    ~Decoder() {
        if (context) {
            de265_free_decoder(context);
        }
    }
};

heif_error success() { return {heif_error_Ok, heif_suberror_Unspecified, "Success"}; }

// The error keeps the bare pointer, so the message must outlive the call: pass string literals, as
// the callers here do.
heif_error failure(const char* message) { return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message}; }

const char* name() { return "libde265 on one thread"; }
void initialise() {}
void deinitialise() {}
// libheif picks the plugin that answers highest, and 0 means the format is not supported.
int supports(heif_compression_format format) { return format == heif_compression_HEVC ? priority : 0; }

// libheif owns the decoder between these two calls, through a plain pointer.
heif_error newDecoder(void** decoder) {
    // Held by a unique_ptr until the context is known to exist, so the early return frees it and
    // leaves the caller's pointer untouched.
    auto made = std::make_unique<Decoder>();
    if (!made->context) {
        return failure("no decoder");
    }
    *decoder = made.release();
    return success();
}
// Takes back the ownership that newDecoder released; a null pointer does nothing.
void freeDecoder(void* decoder) { std::unique_ptr<Decoder>(static_cast<Decoder*>(decoder)).reset(); }
void setStrictDecoding(void*, int) {}

// libheif hands over the NAL units, parameter sets first, each after its length in four bytes.
heif_error pushData(void* decoder, const void* data, std::size_t size) {
    de265_decoder_context* context = static_cast<Decoder*>(decoder)->context;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t at = 0;
    while (at < size) {
        // The loop condition keeps at below size, so this subtraction cannot wrap.
        if (size - at < 4) {
            return failure("cut NAL length");
        }
        // Big-endian: the bytes 0, 0, 1, 2 give 258. Widening before the shift keeps a high first
        // byte out of the sign bit of an int.
        const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                     (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
        at += 4;
        // Compared with what is left rather than as at + length, which could wrap where
        // std::size_t has 32 bits. The second bound keeps the cast to int below from turning
        // negative.
        if (length > size - at || length > 0x7fffffff) {
            return failure("cut NAL unit");
        }
        if (de265_push_NAL(context, bytes + at, static_cast<int>(length), 0, nullptr) != DE265_OK) {
            return failure("NAL unit not taken");
        }
        at += length;
    }
    return success();
}

// A decoded picture as libheif takes it: its Y, Cb and Cr planes (or Y alone) at their own depth.
heif_error toHeifImage(const de265_image* decoded, heif_image** result) {
    // Anything that is not mono, 4:2:0 or 4:2:2 is taken as 4:4:4.
    const de265_chroma chroma = de265_get_chroma_format(decoded);
    const heif_chroma heifChroma = chroma == de265_chroma_mono  ? heif_chroma_monochrome
                                   : chroma == de265_chroma_420 ? heif_chroma_420
                                   : chroma == de265_chroma_422 ? heif_chroma_422
                                                                : heif_chroma_444;
    const heif_colorspace colorspace = chroma == de265_chroma_mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr;
    heif_image* image = nullptr;
    heif_error error = heif_image_create(de265_get_image_width(decoded, 0), de265_get_image_height(decoded, 0),
                                         colorspace, heifChroma, &image);
    if (error.code != heif_error_Ok) {
        return error;
    }
    // From here on each early return releases the image; the plain pointer stays in use for the
    // calls below.
    std::unique_ptr<heif_image, void (*)(const heif_image*)> owned(image, heif_image_release);
    const heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    const int planes = chroma == de265_chroma_mono ? 1 : 3;
    for (int plane = 0; plane < planes; ++plane) {
        // Asked for each plane, since chroma may be smaller: in 4:2:0 a 64 by 48 picture has Cb
        // and Cr planes of 32 by 24.
        const int width = de265_get_image_width(decoded, plane);
        const int height = de265_get_image_height(decoded, plane);
        const int bits = de265_get_bits_per_pixel(decoded, plane);
        int sourceStride = 0;
        const std::uint8_t* source = de265_get_image_plane(decoded, plane, &sourceStride);
        if (!source || width <= 0 || height <= 0 || bits <= 0 || bits > 16) {
            return failure("no plane");
        }
        error = heif_image_add_plane(image, channels[plane], width, height, bits);
        if (error.code != heif_error_Ok) {
            return error;
        }
        int targetStride = 0;
        std::uint8_t* target = heif_image_get_plane(image, channels[plane], &targetStride);
        // Samples deeper than 8 bits take two bytes: 100 samples of 10 bits make 100 * ((10 + 7) /
        // 8) = 200 bytes.
        const std::size_t rowBytes = static_cast<std::size_t>(width) * ((bits + 7) / 8);
        if (!target || static_cast<std::size_t>(sourceStride) < rowBytes ||
            static_cast<std::size_t>(targetStride) < rowBytes) {
            return failure("plane too narrow");
        }
        // Copied row by row because the two libraries may pad their rows differently.
        for (int row = 0; row < height; ++row) {
            std::copy_n(source + static_cast<std::ptrdiff_t>(row) * sourceStride, rowBytes,
                        target + static_cast<std::ptrdiff_t>(row) * targetStride);
        }
    }
    // The stream's own colour description, as libheif's codecs hand it on: where the file has none of
    // its own, the conversion to RGB follows it.
    heif_color_profile_nclx* colour = heif_nclx_color_profile_alloc();
    // Without memory for the description the picture is still handed over, just without it.
    if (colour) {
        heif_nclx_color_profile_set_color_primaries(colour, static_cast<std::uint16_t>(de265_get_image_colour_primaries(decoded)));
        heif_nclx_color_profile_set_transfer_characteristics(
            colour, static_cast<std::uint16_t>(de265_get_image_transfer_characteristics(decoded)));
        heif_nclx_color_profile_set_matrix_coefficients(colour, static_cast<std::uint16_t>(de265_get_image_matrix_coefficients(decoded)));
        colour->full_range_flag = static_cast<std::uint8_t>(de265_get_image_full_range_flag(decoded) != 0);
        heif_image_set_nclx_color_profile(image, colour);
        heif_nclx_color_profile_free(colour);
    }
    *result = owned.release();
    return success();
}

// Decodes all that was pushed; the last picture it gives is the result.
heif_error decodeImage(void* decoder, heif_image** result) {
    de265_decoder_context* context = static_cast<Decoder*>(decoder)->context;
    *result = nullptr;
    // Holds the newest picture so far; each reset releases the one before, and an early return
    // releases the last.
    std::unique_ptr<heif_image, void (*)(const heif_image*)> latest(nullptr, heif_image_release);
    // Tells libde265 that no more data follows, so that it gives out pictures it would otherwise
    // hold back while waiting for input.
    de265_flush_data(context);
    int more = 1;
    while (more) {
        // Cleared before each call, so the loop goes on only if libde265 asks for another round.
        more = 0;
        // An error ends the loop but does not discard a picture already converted.
        if (de265_decode(context, &more) != DE265_OK) {
            break;
        }
        if (const de265_image* decoded = de265_get_next_picture(context)) {
            heif_image* image = nullptr;
            const heif_error error = toHeifImage(decoded, &image);
            // The decoded picture belongs to the context, so it is released after the copy, and
            // before the error check so that both outcomes release it.
            de265_release_next_picture(context);
            if (error.code != heif_error_Ok) {
                return error;
            }
            latest.reset(image);
        }
    }
    if (!latest) {
        return failure("no picture decoded");
    }
    *result = latest.release();
    return success();
}

#if LIBHEIF_HAVE_VERSION(1, 21, 0)
// From libheif 1.21 on a codec must speak version 5 of its interface at least: the same steps, named
// anew, with the picture's number passed along (a still picture has one) and libheif's limits.
int supportsFormat(const heif_decoder_plugin_compressed_format_description* format) {
    return format ? supports(format->format) : 0;
}
heif_error newDecoderWithOptions(void** decoder, const heif_decoder_plugin_options*) { return newDecoder(decoder); }
heif_error pushNumberedData(void* decoder, const void* data, std::size_t size, std::uintptr_t) {
    return pushData(decoder, data, size);
}
// Nothing to do here, since decodeImage flushes the context itself.
heif_error flushData(void*) { return success(); }
heif_error decodeNextImage(void* decoder, heif_image** result, const heif_security_limits*) {
    return decodeImage(decoder, result);
}
heif_error decodeNextNumberedImage(void* decoder, heif_image** result, std::uintptr_t* number,
                                   const heif_security_limits*) {
    // The caller may pass no place for the number.
    if (number) {
        *number = 0;
    }
    return decodeImage(decoder, result);
}
#endif

// The braces zero the table first, so entries not set below stay null.
heif_decoder_plugin makePlugin() {
    heif_decoder_plugin plugin{};
    plugin.plugin_api_version = 3;
    plugin.get_plugin_name = name;
    plugin.init_plugin = initialise;
    plugin.deinit_plugin = deinitialise;
    plugin.does_support_format = supports;
    plugin.new_decoder = newDecoder;
    plugin.free_decoder = freeDecoder;
    plugin.push_data = pushData;
    plugin.decode_image = decodeImage;
    plugin.set_strict_decoding = setStrictDecoding;
    plugin.id_name = "kit-libde265";
#if LIBHEIF_HAVE_VERSION(1, 21, 0)
    // Replaces the 3 set above; the older entries stay filled in beside the new ones.
    plugin.plugin_api_version = 5;
    plugin.decode_next_image = decodeNextImage;
    plugin.minimum_required_libheif_version = LIBHEIF_MAKE_VERSION(1, 21, 0);
    plugin.does_support_format2 = supportsFormat;
    plugin.new_decoder2 = newDecoderWithOptions;
    plugin.push_data2 = pushNumberedData;
    plugin.flush_data = flushData;
    plugin.decode_next_image2 = decodeNextNumberedImage;
#endif
    return plugin;
}

}  // namespace

// Built on the first call and kept until the process ends, so the address that
// ofHeifReader::prepare registers with libheif stays valid.
const heif_decoder_plugin& ofHeifHevcCodec() {
    static const heif_decoder_plugin plugin = makePlugin();
    return plugin;
}
