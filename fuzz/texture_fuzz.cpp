// Any bytes as a DDS or TGA texture: refused with a reason, or described; a texture
// with a problem is never drawn; one that is drawn (or refused with a reason while
// decoding) gives an image of the described size, whose pixel count keeps to the
// limits the header promises (so memory stays bounded by the input); its thumbnail,
// decoded and scaled in one pass, has the thumbnail size and equals the thumbnail of
// the whole image.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "karstkit/error.hpp"
#include "karstkit/texture_layout.hpp"
#include "karstkit/texture_thumbnail.hpp"

namespace {

// The result of `read`, or nothing when it refused with a reason; any other error
// is a finding.
template <class Read>
auto UnlessRefused(Read&& read) -> std::optional<decltype(read())> {
    try {
        return read();
    } catch (const karstkit::Error& error) {
        if (!error.IsReason()) std::abort();
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karstkit::texture;
    const std::span<const std::uint8_t> file(data, size);
    const auto description = UnlessRefused([&] { return Describe(file); });
    if (!description) return 0;
    const auto image = UnlessRefused([&] { return Decode(file); });
    if (!image) return 0;
    if (!description->Drawable()) std::abort();
    const std::uint64_t pixels = std::uint64_t{description->width} * description->height;
    if (pixels == 0 || pixels > kMaxPixels || pixels > kMaxPixelsPerByte * size) std::abort();
    if (image->width != description->width || image->height != description->height) std::abort();
    if (image->rgba.size() != pixels * 4) std::abort();

    const auto thumbnail = UnlessRefused([&] { return Thumbnail(file); });
    if (!thumbnail) std::abort();  // it decoded once
    const auto [width, height] = ThumbnailSize(image->width, image->height, 128);
    if (thumbnail->width != width || thumbnail->height != height) std::abort();
    if (thumbnail->rgba != Thumbnail(*image).rgba) std::abort();
    return 0;
}
