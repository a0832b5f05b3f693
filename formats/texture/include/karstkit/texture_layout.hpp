#pragma once

// DDS and TGA textures: what a file holds (its container, pixel format, size and
// mipmap count) and its top image as RGBA pixels. Pure: bytes in, a description and
// pixels out.
//
// What is drawn:
//   DDS  DXT1 (with its 3-colour mode and transparent pixels), DXT3 and DXT5; and
//        uncompressed 8, 16, 24 and 32-bit pixels of RGB, luminance or alpha with any
//        contiguous channel masks (alpha where an alpha mask is present), rows packed
//        without padding (the header's pitch is not relied on). Only the top mip
//        level is decoded (of a cube map its first face). Other formats, a DX10
//        header or another FourCC, are named and not drawn.
//   TGA  true-colour (types 2 and 10: 15, 16, 24 and 32 bits), grey (types 3 and 11:
//        8 bits) and colour-mapped (types 1 and 9: 8 or 16-bit indices into a map of
//        15, 16, 24 or 32-bit colours), uncompressed or run-length, stored from the
//        bottom or from the top row, left to right or right to left. A 32-bit pixel
//        carries alpha; a 16-bit one when the header gives alpha bits.
// Channels narrower than 8 bits are scaled to the nearest 8-bit value (a 5-bit 16
// becomes 132). Block colours widen their 5 and 6 bits by repeating the top bits
// (the usual expansion for block formats), and the colours and alphas between them
// are rounded to the nearest value.
//
// Refusals. Describe() throws karstkit::Error of kind kReason only when there is no
// header to describe: bytes too short for one, neither the DDS magic nor a TGA header,
// a DDS header or pixel format of another size than the format's. A texture whose
// header reads but whose pixels cannot be drawn is described, with the reason as its
// `problem` (an unsupported format, no pixels, dimensions too large, data that the
// file does not hold). Decode() throws that reason (kind kReason); it also refuses
// what only decoding finds: run-length packets that end before the image does, a
// colour index outside the colour map.
//
// Memory. Every dimension and count is checked against the file's size before
// anything is allocated: a drawable texture never has more than kMaxPixels pixels,
// nor more than kMaxPixelsPerByte pixels per byte of its file (run-length TGA, 128
// pixels from a two-byte packet, is the densest), so a decoded image is bounded by
// the input.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace karstkit::texture {

inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;  // 16384 x 16384
inline constexpr std::uint64_t kMaxPixelsPerByte = 64;

enum class Container { kDds, kTga };

struct Description {
    Container container = Container::kDds;
    // The pixel format as a person reads it: "DXT1", "DXT5", "uncompressed 32-bit
    // A8R8G8B8" (channels from the most significant bits down, X for unused bits),
    // "DX10, DXGI format 98", "ATI2" (another FourCC), "TGA true-colour RLE 24-bit",
    // "TGA colour-mapped 8-bit (24-bit colours)", "TGA grey 8-bit".
    std::string format;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mipmaps = 1;  // levels in the file, the top one included (TGA: 1)
    // Why the pixels cannot be drawn, e.g. "unsupported format DX10" or "truncated
    // data: the 256 x 256 image needs 32768 bytes after the header, the file holds
    // 1000"; empty when Decode() can draw them.
    std::string problem;

    bool Drawable() const { return problem.empty(); }
};

// Pixels, rows from top to bottom, four bytes each: red, green, blue, alpha.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

// True when the bytes begin with the DDS magic "DDS ".
bool IsDds(std::span<const std::uint8_t> file);

// The texture's header, checked against the file's size; see above for refusals.
Description Describe(std::span<const std::uint8_t> file);

// The top image; throws the description's problem (kReason), or a reason found while
// decoding. The image has the described width and height.
Image Decode(std::span<const std::uint8_t> file);

}  // namespace karstkit::texture
