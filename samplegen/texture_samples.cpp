/*
 * Draws test pictures and encodes them as DDS and TGA files. A picture is a colour gradient with a
 * striped bottom band, a large digit with a drop shadow, and an optional alpha pattern. The DDS
 * encoders write DXT1, DXT3 or DXT5 blocks with an optional mip chain, or uncompressed pixels
 * packed through channel bit masks. The TGA encoders write colour-mapped, true-colour and grey
 * images, optionally run-length coded. Every encoder takes a Picture of RGBA bytes, row by row
 * from the top, and appends a header and then pixel data to a byte vector. TextureSamples picks a
 * fixed set of these, adds a dummy texture, a DX10 header and a DXT5 file cut short, and
 * MakeTexturePack stores that set as a pack.
 */
#include "texture_samples.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

#include "karstkit/cutscene_update.hpp"
#include "karstkit/error.hpp"
#include "karstkit/le.hpp"
#include "karstkit/pack_layout.hpp"

namespace karstkit::samples {

namespace {

// 5 x 7 digits, one row a string, '#' set.
constexpr std::array<std::array<const char*, 7>, 10> kDigits{{
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},
    {"####.", "....#", "....#", ".###.", "....#", "....#", "####."},
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},
}};

// Writes the low byte first and drops everything above bit 15.
void Append16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The weights add up to 256, so rounding and shifting keeps white at 255: (256 * 255 + 128) >> 8 =
// 255.
std::uint8_t Grey(const std::uint8_t* rgba) {
    return static_cast<std::uint8_t>((77 * rgba[0] + 150 * rgba[1] + 29 * rgba[2] + 128) >> 8);
}

// An 8-bit value rounded to a channel of `max` + 1 levels.
std::uint32_t Quantise(std::uint32_t value, std::uint32_t max) { return (value * max + 127) / 255; }

// ---- Blocks

using Pixel = std::array<int, 4>;

// The 16 pixels of the block at (left, top), the picture's edge repeated past it.
std::array<Pixel, 16> BlockPixels(const Picture& picture, std::uint32_t left, std::uint32_t top) {
    // Coordinates past the right or bottom edge are clamped. In a picture 6 pixels wide, the
    // second block's columns 6 and 7 repeat column 5. The picture must be at least 1 x 1, or width
    // - 1 wraps.
    std::array<Pixel, 16> pixels{};
    for (std::uint32_t i = 0; i < 16; ++i) {
        const std::uint32_t x = std::min(left + i % 4, picture.width - 1);
        const std::uint32_t y = std::min(top + i / 4, picture.height - 1);
        const std::uint8_t* p = &picture.rgba[(std::size_t{y} * picture.width + x) * 4];
        pixels[i] = {p[0], p[1], p[2], p[3]};
    }
    return pixels;
}

// Red and blue are reduced to 0..31 and green to 0..63, then packed with red in the top five bits.
// Pure white gives 0xFFFF.
std::uint16_t To565(const Pixel& c) {
    return static_cast<std::uint16_t>((Quantise(static_cast<std::uint32_t>(c[0]), 31) << 11) |
                                      (Quantise(static_cast<std::uint32_t>(c[1]), 63) << 5) |
                                      Quantise(static_cast<std::uint32_t>(c[2]), 31));
}

Pixel From565(std::uint16_t c) {
    const int r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
    // The top bits are repeated into the low bits, so 31 expands back to 255 and 0 to 0, and a
    // full channel keeps its full range.
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), 255};
}

// This is the squared RGB distance; alpha plays no part in choosing palette entries.
int Distance(const Pixel& a, const Pixel& b) {
    int sum = 0;
    for (int c = 0; c < 3; ++c) sum += (a[c] - b[c]) * (a[c] - b[c]);
    return sum;
}

// The 8-byte colour half of a block; `dxt1` allows its three-colour mode.
void AppendColourBlock(std::vector<std::uint8_t>& out, const std::array<Pixel, 16>& pixels, bool dxt1) {
    // Only DXT1 has a transparent index, and only a block with a pixel below half alpha uses it.
    const bool transparent = dxt1 && std::any_of(pixels.begin(), pixels.end(), [](const Pixel& p) { return p[3] < 128; });
    // `low` starts at white and `high` at black, so the first counted pixel sets both to its own
    // colour.
    Pixel low{255, 255, 255, 255}, high{0, 0, 0, 255};
    bool any = false;
    for (const Pixel& p : pixels) {
        if (transparent && p[3] < 128) continue;
        any = true;
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], p[c]);
            high[c] = std::max(high[c], p[c]);
        }
    }
    // When every pixel is transparent, no colour was counted and both endpoints are 0.
    std::uint16_t c0 = any ? To565(high) : 0, c1 = any ? To565(low) : 0;
    // In DXT1, c0 <= c1 selects three colours plus transparent index 3. The swap makes sure this
    // mode holds whenever the block has transparent pixels.
    if (transparent && c0 > c1) std::swap(c0, c1);  // three colours and transparent
    // DXT3 and DXT5 colour halves always decode with four colours. In DXT1, equal endpoints also
    // fall into the three-colour mode.
    const bool four = !dxt1 || c0 > c1;
    std::array<Pixel, 4> palette{From565(c0), From565(c1), Pixel{}, Pixel{}};
    for (int c = 0; c < 3; ++c) {
        if (four) {
            // The two interpolated colours lie a third of the way from each end: endpoints 255 and
            // 0 give 170 and 85.
            palette[2][c] = (2 * palette[0][c] + palette[1][c] + 1) / 3;
            palette[3][c] = (palette[0][c] + 2 * palette[1][c] + 1) / 3;
        } else {
            palette[2][c] = (palette[0][c] + palette[1][c] + 1) / 2;
        }
    }
    std::uint32_t indices = 0;
    for (std::uint32_t i = 0; i < 16; ++i) {
        // A transparent pixel keeps index 3, which the three-colour mode decodes as transparent.
        // Opaque pixels search only the colours of the current mode.
        std::uint32_t best = 3;
        if (!transparent || pixels[i][3] >= 128) {
            best = 0;
            for (std::uint32_t k = 1; k < (four ? 4u : 3u); ++k) {
                if (Distance(pixels[i], palette[k]) < Distance(pixels[i], palette[best])) best = k;
            }
        }
        // Two bits per pixel, with pixel 0 in the lowest bits and pixels running row by row
        // through the block.
        indices |= best << (2 * i);
    }
    // c0, c1 and the index word make the 8-byte colour half.
    Append16(out, c0);
    Append16(out, c1);
    AppendLe32(out, indices);
}

// Four bits of alpha per pixel, two pixels to a byte with the first in the low nibble, 8 bytes in
// all. Alpha 255 stores 15.
void AppendExplicitAlpha(std::vector<std::uint8_t>& out, const std::array<Pixel, 16>& pixels) {
    for (std::size_t i = 0; i < 16; i += 2) {
        out.push_back(static_cast<std::uint8_t>(Quantise(static_cast<std::uint32_t>(pixels[i][3]), 15) |
                                                (Quantise(static_cast<std::uint32_t>(pixels[i + 1][3]), 15) << 4)));
    }
}

void AppendInterpolatedAlpha(std::vector<std::uint8_t>& out, const std::array<Pixel, 16>& pixels) {
    int a0 = 0, a1 = 255;
    for (const Pixel& p : pixels) {
        // a0 becomes the block's largest alpha and a1 its smallest, so a0 >= a1 always holds.
        a0 = std::max(a0, p[3]);
        a1 = std::min(a1, p[3]);
    }
    std::array<int, 8> alphas{a0, a1};
    // Entries 2 to 7 step from a0 towards a1 in sevenths: for 255 and 0, entry 2 is (6 * 255 + 3)
    // / 7 = 219.
    for (int i = 1; i < 7; ++i) alphas[static_cast<std::size_t>(i) + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    std::uint64_t indices = 0;
    for (std::uint32_t i = 0; i < 16; ++i) {
        std::uint64_t best = 0;
        // With a0 == a1 the block is in its six-value mode, where index 0 is still a0.
        for (std::uint64_t k = 1; k < (a0 > a1 ? 8u : 1u); ++k) {
            if (std::abs(pixels[i][3] - alphas[k]) < std::abs(pixels[i][3] - alphas[best])) best = k;
        }
        // Three bits per pixel make 48 bits, written below as six bytes after the two endpoints,
        // for an 8-byte block.
        indices |= best << (3 * i);
    }
    out.push_back(static_cast<std::uint8_t>(a0));
    out.push_back(static_cast<std::uint8_t>(a1));
    for (int i = 0; i < 6; ++i) out.push_back(static_cast<std::uint8_t>(indices >> (8 * i)));
}

// Counts one level per halving of the longer side until it reaches 1: 256 x 128 gives 9 levels,
// from 256 down to 1.
std::uint32_t MipLevels(std::uint32_t width, std::uint32_t height) {
    std::uint32_t levels = 1;
    for (std::uint32_t side = std::max(width, height); side > 1; side /= 2) ++levels;
    return levels;
}

}  // namespace

Picture MakePicture(std::uint32_t width, std::uint32_t height, unsigned digit, PictureAlpha alpha) {
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    // The digit is 5 x 7 cells, and `cell` makes it about 60 percent of the height or width,
    // whichever limits it more. For 256 x 256, min(21, 30) gives 21, so the digit is 105 x 147
    // pixels.
    const std::uint32_t cell = std::max<std::uint32_t>(1, std::min(height * 6 / 70, width * 6 / 50));
    // The shadow is offset a quarter cell right and down, at least 1 pixel: 5 pixels for a cell of
    // 21.
    const std::uint32_t shadow = std::max<std::uint32_t>(1, cell / 4);
    // The offsets are signed, so a digit larger than a tiny picture is centred and cropped rather
    // than wrapping around.
    const std::int64_t left = (std::int64_t{width} - 5 * cell) / 2, top = (std::int64_t{height} - 7 * cell) / 2;
    const auto inDigit = [&](std::int64_t x, std::int64_t y) {
        x -= left;
        y -= top;
        if (x < 0 || y < 0 || x >= 5 * std::int64_t{cell} || y >= 7 * std::int64_t{cell}) return false;
        // Taking the digit modulo 10 keeps any digit value inside the font table.
        return kDigits[digit % 10][static_cast<std::size_t>(y / cell)][static_cast<std::size_t>(x / cell)] == '#';
    };
    // The stripe bands are at least 2 pixels wide, so the pattern still alternates in narrow
    // pictures.
    const std::uint32_t stripe = std::max<std::uint32_t>(2, width / 16);
    const std::uint32_t radius = std::max<std::uint32_t>(1, std::min(width, height) / 5);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &picture.rgba[(std::size_t{y} * width + x) * 4];
            // Red rises from 0 at the left edge to 255 at the right, and green does the same from
            // top to bottom. A picture one pixel wide or high gets 128 instead of dividing by
            // zero.
            const int r = width > 1 ? static_cast<int>(255 * x / (width - 1)) : 128;
            const int g = height > 1 ? static_cast<int>(255 * y / (height - 1)) : 128;
            int colour[3] = {r, g, 255 - (r + g) / 2};
            // The bottom quarter of rows gets yellow diagonal bands that alternate every `stripe`
            // steps of x + y.
            if (y >= height - height / 4 && ((x + y) / stripe) % 2 == 0) {
                colour[0] = 250, colour[1] = 220, colour[2] = 40;
            }
            // A pixel is shadow where the digit, moved right and down by `shadow`, would cover it,
            // unless the digit itself does.
            const bool figure = inDigit(x, y), behind = !figure && inDigit(std::int64_t{x} - shadow, std::int64_t{y} - shadow);
            if (figure) colour[0] = colour[1] = colour[2] = 255;
            if (behind) colour[0] = 20, colour[1] = 20, colour[2] = 30;
            int a = 255;
            if (alpha == PictureAlpha::kCutOut && !figure && !behind) {
                // A circle whose edge touches both sides of the nearest corner.
                const std::int64_t dx = std::min(x, width - 1 - x) - std::int64_t{radius};
                const std::int64_t dy = std::min(y, height - 1 - y) - std::int64_t{radius};
                // Each circle is centred `radius` pixels in from both edges, so the corner pixel
                // itself stays opaque. For 256 x 256 the radius is 51: pixel (51, 51) becomes
                // transparent, but (0, 0) lies at distance² 5202 > 2601 and stays opaque.
                if (dx * dx + dy * dy <= std::int64_t{radius} * radius) a = 0;
            }
            if (alpha == PictureAlpha::kSoft && !figure && !behind) {
                // Soft alpha ramps from 40 at the left edge to 255 at the right. The digit and its
                // shadow stay fully opaque.
                a = 40 + (width > 1 ? static_cast<int>(215 * x / (width - 1)) : 0);
            }
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(colour[c]);
            p[3] = static_cast<std::uint8_t>(a);
        }
    }
    return picture;
}

Picture HalfPicture(const Picture& picture) {
    // Each side halves, rounding down, but never drops below 1. A 5-pixel-wide picture gives 2
    // columns, built from source columns 0 to 3.
    Picture half{std::max<std::uint32_t>(1, picture.width / 2), std::max<std::uint32_t>(1, picture.height / 2), {}};
    half.rgba.resize(std::size_t{half.width} * half.height * 4);
    for (std::uint32_t y = 0; y < half.height; ++y) {
        for (std::uint32_t x = 0; x < half.width; ++x) {
            for (std::size_t c = 0; c < 4; ++c) {
                unsigned sum = 0;
                for (std::uint32_t k = 0; k < 4; ++k) {
                    const std::uint32_t sx = std::min(2 * x + k % 2, picture.width - 1);
                    const std::uint32_t sy = std::min(2 * y + k / 2, picture.height - 1);
                    sum += picture.rgba[(std::size_t{sy} * picture.width + sx) * 4 + c];
                }
                // Each channel is the rounded mean of a 2 x 2 square. The min clamp repeats the
                // only row or column when a side is 1.
                half.rgba[(std::size_t{y} * half.width + x) * 4 + c] = static_cast<std::uint8_t>((sum + 2) / 4);
            }
        }
    }
    return half;
}

// Blocks are written row by row and left to right. For DXT3 and DXT5 the 8-byte alpha half comes
// before the colour half, making 16-byte blocks, while DXT1 blocks are 8 bytes.
std::vector<std::uint8_t> EncodeBlocks(const Picture& picture, BlockFormat format) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t top = 0; top < picture.height; top += 4) {
        for (std::uint32_t left = 0; left < picture.width; left += 4) {
            const auto pixels = BlockPixels(picture, left, top);
            if (format == BlockFormat::kDxt3) AppendExplicitAlpha(out, pixels);
            if (format == BlockFormat::kDxt5) AppendInterpolatedAlpha(out, pixels);
            AppendColourBlock(out, pixels, format == BlockFormat::kDxt1);
        }
    }
    return out;
}

// The first character becomes the lowest byte, matching the order in which the code is stored in
// the file.
std::uint32_t DdsFourCc(const char (&text)[5]) {
    return static_cast<std::uint32_t>(text[0]) | (static_cast<std::uint32_t>(text[1]) << 8) |
           (static_cast<std::uint32_t>(text[2]) << 16) | (static_cast<std::uint32_t>(text[3]) << 24);
}

// Writes the four magic bytes and then 31 little-endian words, 128 bytes in all. `pitchOrSize` is
// the top level's total byte size for FourCC formats and its row pitch for the others.
void AppendDdsHeader(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height,
                     std::uint32_t pitchOrSize, std::uint32_t mipmaps, const DdsPixelFormat& format) {
    constexpr std::uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kPixelFormat = 0x1000;
    constexpr std::uint32_t kMipmapCount = 0x20000, kLinearSize = 0x80000;
    constexpr std::uint32_t kFourCcFormat = 0x4, kComplex = 0x8, kTexture = 0x1000, kMipmap = 0x400000;
    const bool blocks = (format.flags & kFourCcFormat) != 0;
    out.insert(out.end(), {'D', 'D', 'S', ' '});
    AppendLe32(out, 124);                                     // header size
    AppendLe32(out, kCaps | kHeight | kWidth | kPixelFormat | (blocks ? kLinearSize : kPitch) |
                        (mipmaps > 1 ? kMipmapCount : 0));
    AppendLe32(out, height);
    AppendLe32(out, width);
    AppendLe32(out, pitchOrSize);
    AppendLe32(out, 0);                                       // depth
    // The mip count and the mipmap flags are set only when more than one level follows, so 0 and 1
    // both describe a single image.
    AppendLe32(out, mipmaps > 1 ? mipmaps : 0);
    for (int i = 0; i < 11; ++i) AppendLe32(out, 0);          // reserved
    AppendLe32(out, 32);                                      // pixel format size
    for (const std::uint32_t word : {format.flags, format.fourCc, format.bits, format.red, format.green, format.blue,
                                     format.alpha}) {
        AppendLe32(out, word);
    }
    AppendLe32(out, kTexture | (mipmaps > 1 ? kComplex | kMipmap : 0));
    for (int i = 0; i < 4; ++i) AppendLe32(out, 0);           // caps 2 to 4, reserved
}

std::vector<std::uint8_t> MakeBlockDds(const Picture& picture, BlockFormat format, std::uint32_t mipmaps) {
    const std::size_t which = static_cast<std::size_t>(format);
    const std::uint32_t fourCc = format == BlockFormat::kDxt1   ? DdsFourCc("DXT1")
                                 : format == BlockFormat::kDxt3 ? DdsFourCc("DXT3")
                                                                : DdsFourCc("DXT5");
    std::vector<std::uint8_t> out;
    // Partial blocks count as whole ones: a 6 x 6 picture needs 2 x 2 blocks.
    const std::uint32_t topSize = ((picture.width + 3) / 4) * ((picture.height + 3) / 4) * (which == 0 ? 8u : 16u);
    // Flag 0x4 is the FourCC flag that AppendDdsHeader tests, so this header carries the linear
    // size rather than a pitch.
    AppendDdsHeader(out, picture.width, picture.height, topSize, mipmaps, {0x4, fourCc});
    Picture level = picture;
    // At least one level is written, and each later level is the previous one halved.
    for (std::uint32_t i = 0; i < std::max<std::uint32_t>(mipmaps, 1); ++i) {
        const auto blocks = EncodeBlocks(level, format);
        out.insert(out.end(), blocks.begin(), blocks.end());
        level = HalfPicture(level);
    }
    return out;
}

std::vector<std::uint8_t> MakeMaskDds(const Picture& picture, const ChannelMasks& masks) {
    constexpr std::uint32_t kAlphaPixels = 0x1, kRgb = 0x40, kLuminance = 0x20000;
    // With luminance set, the RGB flag is dropped and the grey value goes into the red mask.
    const std::uint32_t flags = (masks.luminance ? kLuminance : kRgb) | (masks.alpha != 0 ? kAlphaPixels : 0);
    std::vector<std::uint8_t> out;
    AppendDdsHeader(out, picture.width, picture.height, picture.width * (masks.bits / 8), 1,
                    {flags, 0, masks.bits, masks.red, masks.green, masks.blue, masks.alpha});
    const auto put = [](std::uint32_t mask, std::uint32_t value) -> std::uint32_t {
        if (mask == 0) return 0;
        const int shift = std::countr_zero(mask);
        // The value is scaled to the mask's width and shifted into place. For mask 0x7E0 the shift
        // is 5 and the maximum 63, so 255 gives 0x7E0.
        return (Quantise(value, mask >> shift) << shift) & mask;
    };
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
        const std::uint8_t* p = &picture.rgba[i];
        std::uint32_t pixel = put(masks.alpha, p[3]);
        if (masks.luminance) {
            pixel |= put(masks.red, Grey(p));
        } else {
            pixel |= put(masks.red, p[0]) | put(masks.green, p[1]) | put(masks.blue, p[2]);
        }
        // Each pixel is written in bits / 8 little-endian bytes, so the masks must fit in that
        // many bytes.
        for (std::uint32_t b = 0; b < masks.bits / 8; ++b) out.push_back(static_cast<std::uint8_t>(pixel >> (8 * b)));
    }
    return out;
}

void AppendTgaHeader(std::vector<std::uint8_t>& out, std::uint8_t type, std::uint16_t mapLength, std::uint8_t mapBits,
                     std::uint16_t width, std::uint16_t height, std::uint8_t depth, std::uint8_t descriptor) {
    // The colour map type is 1 only when a map length is given; the header is 18 bytes.
    out.insert(out.end(), {0, static_cast<std::uint8_t>(mapLength > 0 ? 1 : 0), type});  // no id
    Append16(out, 0);                                         // first colour map entry
    Append16(out, mapLength);
    out.push_back(mapBits);
    Append16(out, 0);                                         // x origin
    Append16(out, 0);                                         // y origin
    Append16(out, width);
    Append16(out, height);
    out.push_back(depth);
    out.push_back(descriptor);
}

std::vector<std::uint8_t> MakeTga(const Picture& picture, const TgaLayout& layout) {
    // The low two bits of the TGA image type give 1 for colour-mapped, 2 for true colour and 3 for
    // grey, and bit 8 adds run-length coding.
    const unsigned kind = layout.type & 3;
    const bool runLength = (layout.type & 8) != 0;
    const std::size_t bytes = (layout.depth + 7u) / 8;
    std::vector<std::uint8_t> out;
    AppendTgaHeader(out, layout.type, kind == 1 ? 216 : 0, kind == 1 ? 24 : 0, static_cast<std::uint16_t>(picture.width),
                    static_cast<std::uint16_t>(picture.height), layout.depth,
                    static_cast<std::uint8_t>(layout.alphaBits | (layout.topOrigin ? 0x20 : 0)));
    if (kind == 1) {  // 6 x 6 x 6 levels, blue first in each entry
        for (int i = 0; i < 216; ++i) {
            // Entry i holds blue i % 6, green i / 6 % 6 and red i / 36, each times 51, so level 5
            // is 255 and entry 215 is white.
            for (const int level : {i % 6, i / 6 % 6, i / 36}) out.push_back(static_cast<std::uint8_t>(level * 51));
        }
    }
    const auto encode = [&](const std::uint8_t* p, std::uint8_t* to) {
        if (kind == 1) {
            // The index r * 36 + g * 6 + b matches the table's entry order: pure red (255, 0, 0)
            // maps to entry 180.
            to[0] = static_cast<std::uint8_t>(Quantise(p[0], 5) * 36 + Quantise(p[1], 5) * 6 + Quantise(p[2], 5));
        } else if (kind == 3) {
            to[0] = Grey(p);
        } else if (bytes == 2) {
            // Five bits per channel with red highest, plus the top bit for alpha at or above half
            // when the layout asks for alpha bits.
            const bool alphaBit = layout.depth == 16 && layout.alphaBits > 0 && p[3] >= 128;
            const std::uint32_t v = (Quantise(p[0], 31) << 10) | (Quantise(p[1], 31) << 5) | Quantise(p[2], 31) |
                                    (alphaBit ? 0x8000u : 0u);
            to[0] = static_cast<std::uint8_t>(v);
            to[1] = static_cast<std::uint8_t>(v >> 8);
        } else {
            // True-colour pixels are stored blue, green, red, then alpha for 32 bits.
            to[0] = p[2], to[1] = p[1], to[2] = p[0];
            if (bytes == 4) to[3] = p[3];
        }
    };
    std::vector<std::uint8_t> row(picture.width * bytes);
    for (std::uint32_t r = 0; r < picture.height; ++r) {
        // A bottom-origin file stores the picture's last row first.
        const std::uint32_t y = layout.topOrigin ? r : picture.height - 1 - r;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            encode(&picture.rgba[(std::size_t{y} * picture.width + x) * 4], &row[x * bytes]);
        }
        if (!runLength) {
            out.insert(out.end(), row.begin(), row.end());
            continue;
        }
        const auto same = [&](std::size_t a, std::size_t b) {
            // Compares two pixels by their encoded bytes, so colours that quantise to the same
            // value count as equal.
            return std::equal(&row[a * bytes], &row[a * bytes] + bytes, &row[b * bytes]);
        };
        for (std::size_t x = 0; x < picture.width;) {
            std::size_t run = 1;
            while (x + run < picture.width && run < 128 && same(x, x + run)) ++run;
            if (run >= 2) {
                // A run packet covers 2 to 128 equal pixels: its header is 0x80 | (count - 1),
                // followed by one pixel. Five equal pixels give 0x85 - 1 = 0x84. Packets never
                // cross a row.
                out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
                out.insert(out.end(), &row[x * bytes], &row[x * bytes] + bytes);
            } else {  // raw pixels up to the next pair of equal ones
                run = 1;
                while (x + run < picture.width && run < 128 && !(x + run + 1 < picture.width && same(x + run, x + run + 1))) ++run;
                out.push_back(static_cast<std::uint8_t>(run - 1));
                out.insert(out.end(), &row[x * bytes], &row[(x + run) * bytes]);
            }
            x += run;
        }
    }
    return out;
}

std::vector<SampleTexture> TextureSamples(std::uint32_t side) {
    // Sizes are given for side 256 and scaled: side 128 halves every size, and none falls below 1
    // pixel.
    const auto s = [side](std::uint32_t n) { return std::max<std::uint32_t>(1, n * side / 256); };
    using enum PictureAlpha;
    std::vector<SampleTexture> samples;
    const auto add = [&](std::string name, std::vector<std::uint8_t> bytes) {
        samples.push_back({std::move(name), std::move(bytes)});
    };
    add("00-dxt1-mipmaps.dds", MakeBlockDds(MakePicture(s(256), s(256), 0, kOpaque), BlockFormat::kDxt1,
                                            MipLevels(s(256), s(256))));
    add("01-dxt1-transparent.dds", MakeBlockDds(MakePicture(s(128), s(64), 1, kCutOut), BlockFormat::kDxt1));
    add("02-dxt5-mipmaps.dds", MakeBlockDds(MakePicture(s(256), s(128), 2, kSoft), BlockFormat::kDxt5,
                                            MipLevels(s(256), s(128))));
    add("03-dxt3.dds", MakeBlockDds(MakePicture(s(64), s(64), 3, kSoft), BlockFormat::kDxt3));
    add("04-a8r8g8b8.dds", MakeMaskDds(MakePicture(s(96), s(64), 4, kSoft), {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}));
    add("05-r5g6b5.dds", MakeMaskDds(MakePicture(s(64), s(96), 5, kOpaque), {16, 0xF800, 0x7E0, 0x1F, 0}));
    add("06-rle-24.tga", MakeTga(MakePicture(s(128), s(96), 6, kOpaque), {10, 24, false, 0}));
    add("07-top-origin-32.tga", MakeTga(MakePicture(s(64), s(64), 7, kSoft), {2, 32, true, 8}));
    add("08-grey-rle.tga", MakeTga(MakePicture(s(100), s(60), 8, kOpaque), {11, 8, false, 0}));
    add("09-dummy.tga", {cutscene::kDummyTexture.begin(), cutscene::kDummyTexture.end()});
    {  // BC7 behind a DX10 header: named, not drawn
        std::vector<std::uint8_t> dx10;
        // The linear size of 16 and the 16 filler bytes below amount to one 4 x 4 block.
        AppendDdsHeader(dx10, 4, 4, 16, 1, {0x4, DdsFourCc("DX10")});
        for (const std::uint32_t word : {98u, 3u, 0u, 1u, 0u}) AppendLe32(dx10, word);  // BC7, 2D, one texture
        dx10.resize(dx10.size() + 16, 0x55);
        add("10-dx10-bc7.dds", std::move(dx10));
    }
    auto cut = MakeBlockDds(MakePicture(s(128), s(128), 9, kOpaque), BlockFormat::kDxt5);
    // Keeps the 128-byte header but only half of the block data, so the file ends before its data
    // does.
    cut.resize(128 + (cut.size() - 128) / 2);
    add("11-dxt5-cut-short.dds", std::move(cut));
    return samples;
}

std::vector<std::uint8_t> MakeTexturePack(std::uint32_t packId, std::uint32_t side) {
    const auto samples = TextureSamples(side);
    std::vector<std::uint64_t> sizes;
    for (const auto& sample : samples) sizes.push_back(sample.bytes.size());
    // The header comes from all entry sizes first. Each entry's record and then its bytes follow,
    // with the entry type chosen from the sample's file name.
    std::vector<std::uint8_t> out = pack::BuildHeader(packId, sizes);
    for (const auto& sample : samples) {
        const auto record = pack::EntryRecord(static_cast<std::uint32_t>(sample.bytes.size()), packId,
                                              pack::EntryTypeFor(sample.name));
        out.insert(out.end(), record.begin(), record.end());
        out.insert(out.end(), sample.bytes.begin(), sample.bytes.end());
    }
    return out;
}



}  // namespace karstkit::samples
