// DDS: the 124-byte header behind the magic, the pixel format it names, and the top
// image of the block formats DXT1, DXT3 and DXT5 and of uncompressed channel masks.

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "decoder.hpp"
#include "karstkit/error.hpp"
#include "karstkit/le.hpp"
#include "karstkit/text.hpp"

namespace karstkit::texture::detail {

namespace {

// Block or pixel data is always read from here on. A DX10 file is only named, never drawn, so its
// longer header is never skipped.
constexpr std::size_t kHeaderEnd = 128;       // the magic and the 124-byte header
// Checked only so that the DXGI format number at offset 128 can be read into the format's name.
constexpr std::size_t kDx10HeaderEnd = 148;   // and the DX10 header behind it
// The header's own size field at offset 4; any other value refuses the file in the constructor.
constexpr std::uint32_t kHeaderSize = 124;
constexpr std::uint32_t kPixelFormatSize = 32;

// Header flag (offset 8) saying the mipmap count at offset 28 is meaningful; without it the count
// is taken as 1.
constexpr std::uint32_t kFlagMipmapCount = 0x20000;
// Pixel format flags at offset 80. RGB is tested before luminance, and alpha alone is the last
// case accepted.
constexpr std::uint32_t kFormatAlpha = 0x2, kFormatFourCc = 0x4, kFormatRgb = 0x40, kFormatLuminance = 0x20000;
// Bits of caps2 (offset 112). They only extend the format's name; drawing still reads the first
// image at kHeaderEnd.
constexpr std::uint32_t kCaps2CubeMap = 0x200, kCaps2Volume = 0x200000;

// Packs the four characters with the first in the low byte, so the result equals the 32-bit
// little-endian value read from the file; "DXT1" has 'D' in bits 0 to 7.
constexpr std::uint32_t FourCc(const char (&text)[5]) {
    return static_cast<std::uint32_t>(text[0]) | (static_cast<std::uint32_t>(text[1]) << 8) |
           (static_cast<std::uint32_t>(text[2]) << 16) | (static_cast<std::uint32_t>(text[3]) << 24);
}

// Reads the bytes back in file order. Any byte outside printable ASCII, such as a zero, makes the
// whole code print as hex instead.
std::string FourCcName(std::uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // Whether char is signed or not, a byte of 0x80 or above fails one of the two range tests
        // and falls back to hex.
        const auto c = static_cast<char>(code >> (8 * i));
        if (c < 0x20 || c > 0x7E) return Sprintf("FourCC 0x%08X", code);
        text += c;
    }
    return text;
}

// No bounds check. Drawing only reaches here once MissingData has found every block present in the
// file.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// ---- Block formats

// A block's 16 pixels, row by row, each packed as R | G << 8 | B << 16 | A << 24.
using Block = std::array<std::uint32_t, 16>;

// Each channel must be at most 255, or its bits spill into the next channel.
std::uint32_t Pack(unsigned r, unsigned g, unsigned b, unsigned a) { return r | (g << 8) | (b << 16) | (a << 24); }

unsigned ChannelOf(std::uint32_t pixel, int channel) { return (pixel >> (8 * channel)) & 0xFF; }

// (a * weightA + b * weightB) / (weightA + weightB), rounded to the nearest.
unsigned Mix(unsigned a, unsigned weightA, unsigned b, unsigned weightB) {
    const unsigned sum = weightA + weightB;
    // Adding half the divisor rounds to the nearest. Mix(255, 2, 0, 1) = (510 + 1) / 3 = 170. Both
    // weights together must not be zero.
    return (a * weightA + b * weightB + sum / 2) / sum;
}

std::uint32_t MixPixels(std::uint32_t a, unsigned weightA, std::uint32_t b, unsigned weightB) {
    // Alpha is forced to 255, so the mixed palette entries start opaque; alpha blocks overwrite it
    // afterwards.
    return Pack(Mix(ChannelOf(a, 0), weightA, ChannelOf(b, 0), weightB),
                Mix(ChannelOf(a, 1), weightA, ChannelOf(b, 1), weightB),
                Mix(ChannelOf(a, 2), weightA, ChannelOf(b, 2), weightB), 255);
}

// A 5:6:5 block colour, each channel widened by repeating its top bits.
std::uint32_t Expand565(std::uint16_t colour) {
    // Repeating the top bits maps the extremes exactly: red 31 gives 248 | 7 = 255, green 63 gives
    // 252 | 3 = 255, and 0 stays 0.
    const unsigned r = colour >> 11, g = (colour >> 5) & 0x3F, b = colour & 0x1F;
    return Pack((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), 255);
}

// The colour half of a block. DXT1 with the first colour not above the second has
// three colours and a transparent black; DXT3 and DXT5 always have four.
void ColourBlock(const std::uint8_t* block, bool alwaysFour, Block& out) {
    const std::uint16_t c0 = Le16(block), c1 = Le16(block + 2);
    std::array<std::uint32_t, 4> palette{Expand565(c0), Expand565(c1), 0, 0};
    // The two colours are compared as raw 16-bit values. Here the in-between entries lie a third
    // and two thirds of the way from palette[0] to palette[1].
    if (alwaysFour || c0 > c1) {
        palette[2] = MixPixels(palette[0], 2, palette[1], 1);
        palette[3] = MixPixels(palette[0], 1, palette[1], 2);
    } else {
        // Equal colours also take this three-colour branch in DXT1.
        palette[2] = MixPixels(palette[0], 1, palette[1], 1);
        palette[3] = 0;  // transparent black
    }
    const std::uint32_t indices = Le32(block + 4);
    // Each pixel has a 2-bit index; pixel 0 is in the lowest bits, and pixels follow row by row.
    for (unsigned i = 0; i < 16; ++i) out[i] = palette[(indices >> (2 * i)) & 3];
}

// Replaces only the top byte. ColourBlock writes whole pixels including alpha, so the colour half
// must be decoded before the alpha half.
void SetAlpha(std::uint32_t& pixel, unsigned alpha) { pixel = (pixel & 0x00FFFFFFu) | (alpha << 24); }

// DXT3: sixteen explicit 4-bit alpha values.
void ExplicitAlphaBlock(const std::uint8_t* block, Block& out) {
    // Byte i / 2 holds two pixels, with the even one in the low nibble. Multiplying by 17 maps
    // 0..15 onto 0..255 (15 * 17 = 255).
    for (unsigned i = 0; i < 16; ++i) SetAlpha(out[i], ((block[i / 2] >> (4 * (i % 2))) & 0xF) * 17);
}

// DXT5: two alpha values, six or four between them (and then 0 and 255), 3-bit indices.
void InterpolatedAlphaBlock(const std::uint8_t* block, Block& out) {
    const unsigned a0 = block[0], a1 = block[1];
    std::array<unsigned, 8> alphas{a0, a1};
    // In eight-value mode, alphas[i + 1] lies i sevenths of the way from a0 to a1. With a0 = 255
    // and a1 = 0, alphas[2] = (1530 + 3) / 7 = 219.
    if (a0 > a1) {
        for (unsigned i = 1; i < 7; ++i) alphas[i + 1] = Mix(a0, 7 - i, a1, i);
    } else {
        // With a0 not above a1, only four values are mixed (fifths), and the last two slots are
        // fixed at 0 and 255.
        for (unsigned i = 1; i < 5; ++i) alphas[i + 1] = Mix(a0, 5 - i, a1, i);
        alphas[6] = 0;
        alphas[7] = 255;
    }
    std::uint64_t indices = 0;
    // The 48 bits of 3-bit indices from bytes 2 to 7 are gathered into one integer, so that
    // indices crossing byte boundaries can be shifted out directly.
    for (int i = 0; i < 6; ++i) indices |= std::uint64_t{block[2 + i]} << (8 * i);
    for (unsigned i = 0; i < 16; ++i) SetAlpha(out[i], alphas[(indices >> (3 * i)) & 7]);
}

// Writes R, G, B, A in byte order, the row layout RowSink expects.
void Store(std::uint8_t* to, std::uint32_t pixel) {
    to[0] = static_cast<std::uint8_t>(pixel);
    to[1] = static_cast<std::uint8_t>(pixel >> 8);
    to[2] = static_cast<std::uint8_t>(pixel >> 16);
    to[3] = static_cast<std::uint8_t>(pixel >> 24);
}

// kNone marks a format that is only named; the constructor then sets a problem, so Draw never sees
// it.
enum class Pixels { kNone, kDxt1, kDxt3, kDxt5, kMasks };

// One channel of an uncompressed pixel: a run of bits, scaled to 8 bits.
class Channel {
public:
    Channel() = default;
    // The shift is the position of the mask's lowest bit, and max_ is the mask shifted down. For
    // mask 0xF800 the shift is 11 and max_ is 31, so 31 scales to 255. The table is filled only
    // for channels up to 8 bits; wider ones are scaled per pixel.
    Channel(std::uint32_t mask, std::uint8_t absent) : mask_(mask), absent_(absent) {
        if (mask == 0) return;
        shift_ = static_cast<unsigned>(std::countr_zero(mask));
        max_ = mask >> shift_;
        if (max_ < lut_.size()) {
            for (std::uint32_t v = 0; v <= max_; ++v) lut_[v] = ScaleChannel(v, max_);
        }
    }
    std::uint8_t Of(std::uint32_t pixel) const {
        // An absent channel gives its fixed value: ReadPixelFormat passes 0 for colours and 255
        // for alpha, so a format without an alpha mask draws opaque.
        if (mask_ == 0) return absent_;
        const std::uint32_t value = (pixel & mask_) >> shift_;
        // value never exceeds max_, because it is the masked bits shifted down, so the table index
        // stays in range.
        return max_ < lut_.size() ? lut_[value] : ScaleChannel(value, max_);
    }

private:
    std::uint32_t mask_ = 0;
    std::uint8_t absent_ = 0;
    unsigned shift_ = 0;
    std::uint32_t max_ = 0;
    std::array<std::uint8_t, 256> lut_{};
};

// Once the trailing zeros are dropped, a single run of ones is 2^k - 1, and only such a value has
// no bit in common with itself plus one. 0xF0 gives 0xF (true); 0x50 gives 0x5, and 5 & 6 = 4
// (false).
bool Contiguous(std::uint32_t mask) {
    if (mask == 0) return true;
    const std::uint32_t run = mask >> std::countr_zero(mask);
    return (run & (run + 1)) == 0;
}

// "A8R8G8B8": each channel's letter and width, from the most significant bits down;
// bits that no mask covers are X.
std::string LayoutName(std::uint32_t bits, std::span<const std::pair<char, std::uint32_t>> channels) {
    std::vector<std::pair<char, std::uint32_t>> named(channels.begin(), channels.end());
    // 32 is handled apart because 1u << 32 is undefined.
    std::uint32_t unused = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    for (const auto& [letter, mask] : channels) unused &= ~mask;
    while (unused != 0) {  // each run of unused bits
        // The lowest set bit, taken through two's complement.
        const std::uint32_t low = unused & (~unused + 1);
        std::uint32_t run = 0;
        for (std::uint32_t bit = low; bit != 0 && (unused & bit) != 0; bit <<= 1) run |= bit;
        named.emplace_back('X', run);
        unused &= ~run;
    }
    // Fewer leading zeros means higher bits, so the channels sort from the top down. For R
    // 0xFF0000, G 0xFF00, B 0xFF and 32 bits, the uncovered top byte becomes X8, and the name is
    // X8R8G8B8.
    std::stable_sort(named.begin(), named.end(),
              [](const auto& a, const auto& b) { return std::countl_zero(a.second) < std::countl_zero(b.second); });
    std::string name;
    for (const auto& [letter, mask] : named) name += letter + std::to_string(std::popcount(mask));
    return name;
}

class DdsDecoder final : public Decoder {
public:
    explicit DdsDecoder(std::span<const std::uint8_t> file) : file_(file) {
        // All fields read below lie within the first 128 bytes, so this single check covers every
        // header read.
        if (file.size() < kHeaderEnd) {
            throw Error(Sprintf("truncated DDS header: %zu of %zu bytes", file.size(), kHeaderEnd));
        }
        if (const auto size = GetLe32(file, 4); size != kHeaderSize) {
            throw Error(Sprintf("DDS header size %u, not %u", size, kHeaderSize));
        }
        if (const auto size = GetLe32(file, 76); size != kPixelFormatSize) {
            throw Error(Sprintf("DDS pixel format size %u, not %u", size, kPixelFormatSize));
        }
        description_.container = Container::kDds;
        // DDS stores the height before the width.
        description_.height = GetLe32(file, 12);
        description_.width = GetLe32(file, 16);
        const std::uint32_t mipmaps = GetLe32(file, 28);
        // A zero count under the flag is still taken as one level.
        description_.mipmaps = (GetLe32(file, 8) & kFlagMipmapCount) != 0 ? std::max<std::uint32_t>(mipmaps, 1) : 1;
        // Must run before the caps2 suffixes are added, since it assigns the whole format name.
        ReadPixelFormat();
        const std::uint32_t caps2 = GetLe32(file, 112);
        if ((caps2 & kCaps2CubeMap) != 0) description_.format += " cube map";
        if ((caps2 & kCaps2Volume) != 0) description_.format += " volume";
        if (pixels_ == Pixels::kNone) {
            description_.problem = "unsupported format: " + description_.format;
            return;
        }
        // Dimensions are checked first; the data size is only checked, and reported, for
        // dimensions that pass.
        description_.problem = BadDimensions(description_.width, description_.height);
        if (description_.problem.empty()) {
            description_.problem = MissingData(description_.width, description_.height, TopLevelBytes(), kHeaderEnd,
                                               file.size());
        }
    }

    void Draw(RowSink& sink) const override {
        if (pixels_ == Pixels::kMasks) {
            DrawMasks(sink);
        } else {
            DrawBlocks(sink);
        }
    }

private:
    // Reads the flags (offset 80), the FourCC (84), the bit count (88) and the R, G, B, A masks
    // (92 to 104). Every path that returns early leaves pixels_ at kNone.
    void ReadPixelFormat() {
        const std::uint32_t flags = GetLe32(file_, 80);
        const std::uint32_t fourCc = GetLe32(file_, 84);
        auto& format = description_.format;
        if ((flags & kFormatFourCc) != 0) {
            format = FourCcName(fourCc);
            if (fourCc == FourCc("DXT1")) pixels_ = Pixels::kDxt1;
            if (fourCc == FourCc("DXT3")) pixels_ = Pixels::kDxt3;
            if (fourCc == FourCc("DXT5")) pixels_ = Pixels::kDxt5;
            // DX10 is only described: pixels_ stays kNone, so such a file is never drawn.
            if (fourCc == FourCc("DX10") && file_.size() >= kDx10HeaderEnd) {
                format += Sprintf(", DXGI format %u", GetLe32(file_, kHeaderEnd));
            }
            return;
        }
        const std::uint32_t bits = GetLe32(file_, 88);
        const std::uint32_t r = GetLe32(file_, 92), g = GetLe32(file_, 96), b = GetLe32(file_, 100),
                            a = GetLe32(file_, 104);
        std::vector<std::pair<char, std::uint32_t>> channels;
        if ((flags & kFormatRgb) != 0) {
            channels = {{'R', r}, {'G', g}, {'B', b}};
            red_ = Channel(r, 0);
            green_ = Channel(g, 0);
            blue_ = Channel(b, 0);
        } else if ((flags & kFormatLuminance) != 0) {
            channels = {{'L', r}};
            // Luminance uses the red mask for all three colours, giving grey.
            red_ = green_ = blue_ = Channel(r, 0);
        } else if ((flags & kFormatAlpha) == 0) {
            format = Sprintf("unknown (pixel format flags 0x%X)", flags);
            return;
        }
        if (a != 0) channels.emplace_back('A', a);
        alpha_ = Channel(a, 255);
        // DrawMasks assembles whole bytes only, from one to four per pixel.
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
            format = Sprintf("uncompressed %u-bit", bits);
            return;
        }
        const std::uint32_t within = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        for (const auto& channel : channels) {
            // A mask must be one run of bits inside the pixel's width. Anything else is named with
            // its raw masks and not drawn.
            if (!Contiguous(channel.second) || (channel.second & ~within) != 0) {
                format = Sprintf("uncompressed %u-bit with masks R 0x%X G 0x%X B 0x%X A 0x%X", bits, r, g, b, a);
                return;
            }
        }
        format = Sprintf("uncompressed %u-bit ", bits) + LayoutName(bits, channels);
        bytesPerPixel_ = bits / 8;
        pixels_ = Pixels::kMasks;
    }

    // Uses 64-bit arithmetic so that large dimensions cannot wrap. Blocks round up to whole 4 x 4
    // tiles: a 5 x 3 DXT1 image needs 2 * 1 * 8 = 16 bytes.
    std::uint64_t TopLevelBytes() const {
        const std::uint64_t width = description_.width, height = description_.height;
        if (pixels_ == Pixels::kMasks) return width * height * bytesPerPixel_;
        return ((width + 3) / 4) * ((height + 3) / 4) * BlockBytes();
    }

    // A DXT1 block holds only its 8-byte colour half. DXT3 and DXT5 put 8 bytes of alpha before
    // it.
    std::size_t BlockBytes() const { return pixels_ == Pixels::kDxt1 ? 8 : 16; }

    // Decodes one row of blocks into a four-row strip, then hands its rows to the sink from the
    // top down.
    void DrawBlocks(RowSink& sink) const {
        const std::uint32_t width = description_.width, height = description_.height;
        const std::size_t stride = std::size_t{width} * 4;
        std::vector<std::uint8_t> strip(stride * 4);  // one row of blocks
        const std::uint8_t* block = file_.data() + kHeaderEnd;
        Block pixels{};
        for (std::uint32_t top = 0; top < height; top += 4) {
            // Blocks are read one after another through the file, including the partial ones at
            // the right and bottom edges.
            for (std::uint32_t left = 0; left < width; left += 4, block += BlockBytes()) {
                switch (pixels_) {
                    case Pixels::kDxt1: ColourBlock(block, false, pixels); break;
                    case Pixels::kDxt3:
                        ColourBlock(block + 8, true, pixels);
                        ExplicitAlphaBlock(block, pixels);
                        break;
                    // Only kDxt5 reaches this case, because Draw sends kMasks elsewhere and kNone
                    // never draws.
                    default:
                        ColourBlock(block + 8, true, pixels);
                        InterpolatedAlphaBlock(block, pixels);
                        break;
                }
                // Clips at the right edge: width 6 and left 4 give 2 columns.
                const std::size_t columns = std::min<std::uint32_t>(4, width - left);
                for (std::size_t row = 0; row < 4; ++row) {
                    std::uint8_t* to = &strip[row * stride + std::size_t{left} * 4];
                    for (std::size_t column = 0; column < columns; ++column) Store(to + 4 * column, pixels[row * 4 + column]);
                }
            }
            // The last strip may hold fewer rows. With height 6, the strip at top 4 hands on only
            // rows 4 and 5.
            for (std::uint32_t row = 0; row < 4 && top + row < height; ++row) {
                sink.Row(top + row, &strip[row * stride]);
            }
        }
    }

    void DrawMasks(RowSink& sink) const {
        const std::uint32_t width = description_.width;
        std::vector<std::uint8_t> row(std::size_t{width} * 4);
        const std::uint8_t* p = file_.data() + kHeaderEnd;
        for (std::uint32_t y = 0; y < description_.height; ++y) {
            std::uint8_t* out = row.data();
            for (std::uint32_t x = 0; x < width; ++x, p += bytesPerPixel_, out += 4) {
                std::uint32_t pixel = 0;
                // Bytes are assembled little-endian; the bits above bytesPerPixel_ stay zero.
                for (std::size_t i = 0; i < bytesPerPixel_; ++i) pixel |= std::uint32_t{p[i]} << (8 * i);
                out[0] = red_.Of(pixel);
                out[1] = green_.Of(pixel);
                out[2] = blue_.Of(pixel);
                out[3] = alpha_.Of(pixel);
            }
            sink.Row(y, row.data());
        }
    }

    // A view of the caller's bytes, which must outlive the decoder.
    std::span<const std::uint8_t> file_;
    Pixels pixels_ = Pixels::kNone;
    std::size_t bytesPerPixel_ = 0;
    Channel red_, green_, blue_, alpha_;
};

}  // namespace

// The constructor throws when no header can be read. Otherwise the decoder is returned even when
// its description carries a problem.
std::unique_ptr<Decoder> OpenDds(std::span<const std::uint8_t> file) { return std::make_unique<DdsDecoder>(file); }

}  // namespace karstkit::texture::detail
