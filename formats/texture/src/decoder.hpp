#pragma once

// What the DDS and TGA readers share: a decoder over a file whose header has been
// read, handing the image's rows to a sink, and channel scaling.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "karstkit/texture_layout.hpp"

namespace karstkit::texture::detail {

// Receives each row of an image once, in order from the top down or from the bottom
// up: `y` counts from the top, `rgba` holds width * 4 bytes.
class RowSink {
public:
    virtual void Row(std::uint32_t y, const std::uint8_t* rgba) = 0;

protected:
    ~RowSink() = default;
};

// A texture whose header has been read and checked against the file's size.
class Decoder {
public:
    virtual ~Decoder() = default;
    const Description& Info() const { return description_; }
    // Hands every row to `sink`; only for a drawable texture. Throws a reason
    // (kReason) for what only decoding finds.
    virtual void Draw(RowSink& sink) const = 0;

protected:
    Description description_;
};

// The decoder for a DDS file (one that IsDds) or for a TGA file. Throws a reason when
// no header can be read.
std::unique_ptr<Decoder> OpenDds(std::span<const std::uint8_t> file);
std::unique_ptr<Decoder> OpenTga(std::span<const std::uint8_t> file);
// Either of them, by the DDS magic.
std::unique_ptr<Decoder> Open(std::span<const std::uint8_t> file);
// The same, and throws the description's problem when the texture cannot be drawn.
std::unique_ptr<Decoder> OpenDrawable(std::span<const std::uint8_t> file);

// `value` of a channel whose largest value is `max`, scaled to the nearest 8-bit value.
inline std::uint8_t ScaleChannel(std::uint64_t value, std::uint64_t max) {
    return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

// The problem of a texture whose declared pixels the file cannot hold, or "" when it
// can: `needed` bytes of image data are wanted from `offset` on ("at least" for
// run-length data, whose real length decoding finds).
std::string MissingData(std::uint32_t width, std::uint32_t height, std::uint64_t needed, std::uint64_t offset,
                        std::uint64_t fileSize, bool atLeast = false);

// The problem of dimensions without pixels or with too many, or "".
std::string BadDimensions(std::uint32_t width, std::uint32_t height);

}  // namespace karstkit::texture::detail
