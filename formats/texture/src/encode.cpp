// PNG and JPEG through stb's image writer (header-only, so the static Windows
// programs need no library beyond the system's), and base64 for data: URIs.

#include <algorithm>
#include <cstring>

#include "karstkit/error.hpp"
#include "karstkit/texture_thumbnail.hpp"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"

namespace karstkit::texture {

namespace {

// stb's write callback. context is the vector passed to the write call, and each chunk is appended
// in the order it is emitted, so the vector ends up holding the whole file.
void Append(void* context, void* data, int size) {
    auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const Image& image) {
    const std::size_t pixels = std::size_t{image.width} * image.height;
    bool opaque = true;
    // The scan stops at the first alpha below 255. An image without pixels counts as opaque.
    for (std::size_t i = 0; i < pixels && opaque; ++i) opaque = image.rgba[i * 4 + 3] == 255;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* data = image.rgba.data();
    int channels = 4;
    if (opaque) {
        rgb.resize(pixels * 3);
        // Drops alpha by copying three of every four bytes into a tightly packed RGB buffer.
        for (std::size_t i = 0; i < pixels; ++i) std::memcpy(&rgb[i * 3], &image.rgba[i * 4], 3);
        data = rgb.data();
        channels = 3;
    }
    std::vector<std::uint8_t> png;
    const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
    // Rows are packed, width * channels bytes apart. stb reports failure by returning 0.
    if (stbi_write_png_to_func(Append, &png, width, height, channels, data, width * channels) == 0) {
        throw Error(ErrorKind::kOther, "", "cannot encode a PNG image");
    }
    return png;
}

std::vector<std::uint8_t> EncodeJpeg(const Image& image, int quality) {
    std::vector<std::uint8_t> jpeg;
    const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
    // Four channels in, the fourth (alpha) left out by the writer.
    if (stbi_write_jpg_to_func(Append, &jpeg, width, height, 4, image.rgba.data(), std::clamp(quality, 1, 100)) == 0) {
        throw Error(ErrorKind::kOther, "", "cannot encode a JPEG image");
    }
    return jpeg;
}

std::string Base64(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // n is the number of bytes left in this group, 1 to 3.
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (n > 1) group |= std::uint32_t{bytes[i + 1]} << 8;
        if (n > 2) group |= bytes[i + 2];
        // n bytes yield n + 1 characters and "=" fills the rest. One byte 0x4D gives the sextets
        // 0x13 and 0x10, so the output is "TQ==".
        for (std::size_t k = 0; k < 4; ++k) text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return text;
}

std::string PngDataUri(const Image& image) { return "data:image/png;base64," + Base64(EncodePng(image)); }

std::string JpegDataUri(const Image& image, int quality) {
    return "data:image/jpeg;base64," + Base64(EncodeJpeg(image, quality));
}

}  // namespace karstkit::texture
