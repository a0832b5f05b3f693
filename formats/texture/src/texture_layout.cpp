/*
 * Picks the DDS or TGA reader from the magic bytes, then turns its decoder into either a
 * description or a whole image. Describe returns the header's description, problem included, and
 * throws only when no header can be read. Decode goes through OpenDrawable, which throws that
 * problem instead, and collects every row the decoder hands out into one RGBA buffer through
 * ImageSink. MissingData and BadDimensions put the header checks both readers share into text,
 * which is empty when the texture passes.
 */
#include "karstkit/texture_layout.hpp"

#include <algorithm>

#include "decoder.hpp"
#include "karstkit/error.hpp"
#include "karstkit/text.hpp"

namespace karstkit::texture {

namespace detail {

std::string MissingData(std::uint32_t width, std::uint32_t height, std::uint64_t needed, std::uint64_t offset,
                        std::uint64_t fileSize, bool atLeast) {
    const std::uint64_t held = fileSize > offset ? fileSize - offset : 0;
    // held is 0 when the offset lies past the end. A 100-byte file with data at offset 128 is
    // refused even when nothing is needed.
    if (offset <= fileSize && needed <= held) return "";
    return Sprintf("truncated data: the %u x %u image needs %s%llu bytes after the header, the file holds %llu", width,
                   height, atLeast ? "at least " : "", static_cast<unsigned long long>(needed),
                   static_cast<unsigned long long>(held));
}

std::string BadDimensions(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return Sprintf("no pixels: the image is %u x %u", width, height);
    // The 64-bit product keeps dimensions such as 65536 x 65536 from wrapping.
    if (std::uint64_t{width} * height > kMaxPixels) return Sprintf("dimensions too large: %u x %u", width, height);
    return "";
}

std::unique_ptr<Decoder> Open(std::span<const std::uint8_t> file) {
    // Anything without the "DDS " magic goes to the TGA reader.
    return IsDds(file) ? OpenDds(file) : OpenTga(file);
}

std::unique_ptr<Decoder> OpenDrawable(std::span<const std::uint8_t> file) {
    auto decoder = Open(file);
    if (!decoder->Info().Drawable()) throw Error(decoder->Info().problem);
    return decoder;
}

}  // namespace detail

namespace {

// Collects the rows into a whole image.
class ImageSink final : public detail::RowSink {
public:
    ImageSink(std::uint32_t width, std::uint32_t height) {
        image_.width = width;
        image_.height = height;
        // The whole buffer is sized up front, and Row copies to y * stride, so rows may arrive
        // from the top or from the bottom.
        image_.rgba.resize(std::size_t{width} * height * 4);
    }
    void Row(std::uint32_t y, const std::uint8_t* rgba) override {
        const std::size_t stride = std::size_t{image_.width} * 4;
        std::copy_n(rgba, stride, image_.rgba.begin() + static_cast<std::ptrdiff_t>(stride * y));
    }
    // Moves the image out; call it only once all rows are in.
    Image Take() { return std::move(image_); }

private:
    Image image_;
};

}  // namespace

bool IsDds(std::span<const std::uint8_t> file) {
    return file.size() >= 4 && file[0] == 'D' && file[1] == 'D' && file[2] == 'S' && file[3] == ' ';
}

Description Describe(std::span<const std::uint8_t> file) { return detail::Open(file)->Info(); }

Image Decode(std::span<const std::uint8_t> file) {
    const auto decoder = detail::OpenDrawable(file);
    ImageSink sink(decoder->Info().width, decoder->Info().height);
    decoder->Draw(sink);
    return sink.Take();
}

}  // namespace karstkit::texture
