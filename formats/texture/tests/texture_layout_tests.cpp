// The decoders' pixels against ImageMagick's reading of the same files, the
// descriptions of every sample texture, and what only this decoder reads (any channel
// masks, TGA stored right to left).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/texture_layout.hpp"
#include "karstkit_test.hpp"
#include "texture_samples.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using karstkit::samples::BlockFormat;
using karstkit::samples::ChannelMasks;
using karstkit::samples::MakeBlockDds;
using karstkit::samples::MakeMaskDds;
using karstkit::samples::MakePicture;
using karstkit::samples::MakeTga;
using karstkit::samples::Picture;
using karstkit::samples::PictureAlpha;
using karstkit::samples::TgaLayout;
using karstkit::test::ScratchDir;

const fs::path kConvert = "/usr/bin/convert";  // ImageMagick's own, not a wrapper

// ImageMagick's pixels of `file` (its first image, turned upright), 8 bits a channel.
Bytes MagickPixels(const ScratchDir& dir, const std::string& name, const Bytes& file) {
    dir.Write(name, file);
    const auto run = karstkit::test::Run(kConvert, {name + "[0]", "-auto-orient", "-depth", "8", "rgba:pixels.rgba"},
                                      dir.path());
    EXPECT_EQ(run.exitCode, 0) << name << ": " << run.output;
    return run.exitCode == 0 ? dir.Read("pixels.rgba") : Bytes{};
}

struct MagickCase {
    std::string name;  // the file name: its extension tells ImageMagick the format
    Bytes file;
    int tolerance;     // per channel
};

// Block formats: ImageMagick truncates interpolated colours and alphas ((2a + b) / 3
// and the like) where this decoder rounds to the nearest; the endpoints themselves
// agree. So each channel may differ by 1.
// Channels of 5 and 6 bits: ImageMagick truncates v * 255 / 31 where this decoder
// rounds (a 5-bit 16 is 131 there, 132 here); again 1 at most. Channels of 1, 4 and 8
// bits and colour maps agree exactly.
std::vector<MagickCase> MagickCases() {
    const Picture opaque = MakePicture(61, 37, 3, PictureAlpha::kOpaque);  // partial blocks at the edges
    const Picture cutOut = MakePicture(64, 48, 1, PictureAlpha::kCutOut);
    const Picture soft = MakePicture(50, 44, 5, PictureAlpha::kSoft);
    const auto tga = [&](std::uint8_t type, std::uint8_t depth, bool top, std::uint8_t alphaBits) {
        return MakeTga(depth == 8 && type != 3 && type != 11 ? opaque : soft, {type, depth, top, alphaBits});
    };
    return {
        {"dxt1.dds", MakeBlockDds(opaque, BlockFormat::kDxt1), 1},
        {"dxt1-transparent.dds", MakeBlockDds(cutOut, BlockFormat::kDxt1), 1},
        {"dxt3.dds", MakeBlockDds(soft, BlockFormat::kDxt3), 1},
        {"dxt5-mipmaps.dds", MakeBlockDds(soft, BlockFormat::kDxt5, 6), 1},
        {"a8r8g8b8.dds", MakeMaskDds(soft, {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}), 0},
        {"x8r8g8b8.dds", MakeMaskDds(opaque, {32, 0xFF0000, 0xFF00, 0xFF, 0}), 0},
        {"r8g8b8.dds", MakeMaskDds(opaque, {24, 0xFF0000, 0xFF00, 0xFF, 0}), 0},
        {"r5g6b5.dds", MakeMaskDds(opaque, {16, 0xF800, 0x7E0, 0x1F, 0}), 1},
        {"a1r5g5b5.dds", MakeMaskDds(cutOut, {16, 0x7C00, 0x3E0, 0x1F, 0x8000}), 1},
        {"a4r4g4b4.dds", MakeMaskDds(soft, {16, 0xF00, 0xF0, 0xF, 0xF000}), 0},
        {"l8.dds", MakeMaskDds(opaque, {8, 0xFF, 0, 0, 0, true}), 0},
        {"true-24.tga", tga(2, 24, false, 0), 0},
        {"true-24-top.tga", tga(2, 24, true, 0), 0},
        {"true-32.tga", tga(2, 32, false, 8), 0},
        {"true-32-top.tga", tga(2, 32, true, 8), 0},
        {"true-16-alpha.tga", tga(2, 16, false, 1), 1},
        {"true-16.tga", tga(2, 16, true, 0), 1},
        {"true-15.tga", tga(2, 15, false, 0), 1},
        {"rle-24.tga", tga(10, 24, false, 0), 0},
        {"rle-32-top.tga", tga(10, 32, true, 8), 0},
        {"rle-16-alpha.tga", tga(10, 16, false, 1), 1},
        {"grey-8.tga", tga(3, 8, false, 0), 0},
        {"grey-rle-8-top.tga", tga(11, 8, true, 0), 0},
        {"mapped-8.tga", tga(1, 8, false, 0), 0},
        {"mapped-rle-8-top.tga", tga(9, 8, true, 0), 0},
    };
}

TEST(TexturePixels, EqualImageMagicksWithinTheStatedTolerance) {
    if (karstkit::test::kWindows) GTEST_SKIP() << "ImageMagick's convert is a Linux program";
    if (!fs::exists(kConvert)) GTEST_SKIP() << "ImageMagick's convert is not installed at " << kConvert;
    ScratchDir dir;
    for (const auto& c : MagickCases()) {
        SCOPED_TRACE(c.name);
        const auto image = karstkit::texture::Decode(c.file);
        const Bytes magick = MagickPixels(dir, c.name, c.file);
        ASSERT_EQ(magick.size(), image.rgba.size());
        int worst = 0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < magick.size(); ++i) {
            const int difference = std::abs(int{magick[i]} - int{image.rgba[i]});
            if (difference > worst) worst = difference, at = i;
        }
        EXPECT_LE(worst, c.tolerance) << "pixel " << at / 4 << " channel " << at % 4 << ": ImageMagick "
                                      << int{magick[at]} << ", decoded " << int{image.rgba[at]};
    }
}

TEST(TexturePixels, DxtOneTransparentModeAndEdgesAsTheFormatDefinesThem) {
    // Two blocks by hand. The first: colours 0xF800 (red) <= 0xFFFF (white), so three
    // colours and transparent black; indices 0, 1, 2, 3 along each row. The second:
    // 0x001F (blue) > 0x0000 (black), four colours, row by row the indices 0, 1, 2.
    const Bytes blocks{0x00, 0xF8, 0xFF, 0xFF, 0xE4, 0xE4, 0xE4, 0xE4,
                       0x1F, 0x00, 0x00, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    std::vector<std::uint8_t> file;
    karstkit::samples::AppendDdsHeader(file, 6, 3, 16, 1, {0x4, karstkit::samples::DdsFourCc("DXT1")});
    file.insert(file.end(), blocks.begin(), blocks.end());
    const auto image = karstkit::texture::Decode(file);
    ASSERT_EQ(image.width, 6u);
    ASSERT_EQ(image.height, 3u);
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        const auto* p = &image.rgba[(y * 6 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    for (std::uint32_t y = 0; y < 3; ++y) {
        EXPECT_EQ(pixel(0, y), (std::vector<int>{255, 0, 0, 255}));
        EXPECT_EQ(pixel(1, y), (std::vector<int>{255, 255, 255, 255}));
        EXPECT_EQ(pixel(2, y), (std::vector<int>{255, 128, 128, 255}));  // halfway, rounded
        EXPECT_EQ(pixel(3, y), (std::vector<int>{0, 0, 0, 0}));
    }
    // Blue and black, then a third of the way from blue to black (rounded); only the
    // block's first two columns and three rows are in the image.
    const int blues[] = {255, 0, 170};
    for (std::uint32_t y = 0; y < 3; ++y) {
        EXPECT_EQ(pixel(4, y), (std::vector<int>{0, 0, blues[y], 255})) << y;
        EXPECT_EQ(pixel(5, y), (std::vector<int>{0, 0, blues[y], 255})) << y;
    }
}

TEST(TexturePixels, AnyContiguousChannelMasks) {
    // Layouts ImageMagick reads wrongly (it takes 32 bits as B, G, R, A whatever the
    // masks say): decoded from the masks, they give back the picture.
    const Picture soft = MakePicture(20, 12, 7, PictureAlpha::kSoft);
    const Picture opaque = MakePicture(20, 12, 7, PictureAlpha::kOpaque);
    struct Case {
        ChannelMasks masks;
        const Picture& picture;
        std::string format;
    };
    const std::vector<Case> cases{
        {{32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}, soft, "uncompressed 32-bit A8B8G8R8"},
        {{32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF}, soft, "uncompressed 32-bit R8G8B8A8"},
        {{32, 0x3FF00000, 0xFFC00, 0x3FF, 0}, opaque, "uncompressed 32-bit X2R10G10B10"},
        {{24, 0xFF, 0xFF00, 0xFF0000, 0}, opaque, "uncompressed 24-bit B8G8R8"},
    };
    for (const auto& c : cases) {
        const auto file = MakeMaskDds(c.picture, c.masks);
        EXPECT_EQ(karstkit::texture::Describe(file).format, c.format);
        EXPECT_EQ(karstkit::texture::Decode(file).rgba, c.picture.rgba) << c.format;
    }
    // 16-bit grey and 8-bit alpha: the grey level in all three colours.
    const auto file = MakeMaskDds(soft, {16, 0xFF, 0, 0, 0xFF00, true});
    EXPECT_EQ(karstkit::texture::Describe(file).format, "uncompressed 16-bit A8L8");
    const auto image = karstkit::texture::Decode(file);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        const auto* p = &soft.rgba[i];
        const auto grey = static_cast<std::uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
        ASSERT_EQ(Bytes(image.rgba.begin() + static_cast<std::ptrdiff_t>(i), image.rgba.begin() + static_cast<std::ptrdiff_t>(i) + 4),
                  (Bytes{grey, grey, grey, p[3]})) << i / 4;
    }
}

TEST(TexturePixels, TgaRowsAndColumnsInEitherOrder) {
    const Picture picture = MakePicture(9, 5, 2, PictureAlpha::kSoft);
    const Bytes upright = karstkit::texture::Decode(MakeTga(picture, {2, 32, true, 8})).rgba;
    EXPECT_EQ(upright, picture.rgba);
    EXPECT_EQ(karstkit::texture::Decode(MakeTga(picture, {10, 32, false, 8})).rgba, picture.rgba);
    // The same rows stored right to left (descriptor bit 4) read back the same.
    Bytes mirrored = MakeTga(picture, {2, 32, true, 8});
    mirrored[17] |= 0x10;
    for (std::size_t row = 0; row < 5; ++row) {
        auto* begin = &mirrored[18 + row * 9 * 4];
        for (std::size_t l = 0, r = 8; l < r; ++l, --r) std::swap_ranges(begin + l * 4, begin + l * 4 + 4, begin + r * 4);
    }
    EXPECT_EQ(karstkit::texture::Decode(mirrored).rgba, picture.rgba);
}

TEST(TextureDescription, EverySampleTexture) {
    struct Expected {
        std::string format;
        std::uint32_t width, height, mipmaps;
        std::string problem;
    };
    const std::vector<Expected> expected{
        {"DXT1", 64, 64, 7, ""},
        {"DXT1", 32, 16, 1, ""},
        {"DXT5", 64, 32, 7, ""},
        {"DXT3", 16, 16, 1, ""},
        {"uncompressed 32-bit A8R8G8B8", 24, 16, 1, ""},
        {"uncompressed 16-bit R5G6B5", 16, 24, 1, ""},
        {"TGA true-colour RLE 24-bit", 32, 24, 1, ""},
        {"TGA true-colour 32-bit", 16, 16, 1, ""},
        {"TGA grey RLE 8-bit", 25, 15, 1, ""},
        {"TGA true-colour 24-bit", 1, 1, 1, ""},
        {"DX10, DXGI format 98", 4, 4, 1, "unsupported format: DX10, DXGI format 98"},
        {"DXT5", 32, 32, 1, "truncated data: the 32 x 32 image needs 1024 bytes after the header, the file holds 512"},
    };
    const auto samples = karstkit::samples::TextureSamples(64);
    ASSERT_EQ(samples.size(), expected.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].name);
        const auto d = karstkit::texture::Describe(samples[i].bytes);
        EXPECT_EQ(d.container, samples[i].name.ends_with(".dds") ? karstkit::texture::Container::kDds
                                                                   : karstkit::texture::Container::kTga);
        EXPECT_EQ(d.format, expected[i].format);
        EXPECT_EQ(d.width, expected[i].width);
        EXPECT_EQ(d.height, expected[i].height);
        EXPECT_EQ(d.mipmaps, expected[i].mipmaps);
        EXPECT_EQ(d.problem, expected[i].problem);
        if (d.Drawable()) {
            const auto image = karstkit::texture::Decode(samples[i].bytes);
            EXPECT_EQ(image.rgba.size(), std::size_t{d.width} * d.height * 4);
        } else {
            try {
                karstkit::texture::Decode(samples[i].bytes);
                ADD_FAILURE() << "decoded";
            } catch (const karstkit::Error& error) {
                EXPECT_TRUE(error.IsReason());
                EXPECT_EQ(error.what(), d.problem);
            }
        }
    }
}

TEST(TextureDescription, TheDummyImageIsOneWhitePixel) {
    const auto samples = karstkit::samples::TextureSamples(64);
    const auto& dummy = samples[9].bytes;
    ASSERT_EQ(dummy.size(), 47u);
    const auto image = karstkit::texture::Decode(dummy);
    EXPECT_EQ(image.rgba, (Bytes{255, 255, 255, 255}));
}

TEST(TextureDescription, LayoutNames) {
    const Picture picture = MakePicture(4, 4, 0, PictureAlpha::kOpaque);
    const std::vector<std::pair<ChannelMasks, std::string>> cases{
        {{32, 0xFF0000, 0xFF00, 0xFF, 0}, "uncompressed 32-bit X8R8G8B8"},
        {{16, 0x7C00, 0x3E0, 0x1F, 0}, "uncompressed 16-bit X1R5G5B5"},
        {{16, 0x7C00, 0x3E0, 0x1F, 0x8000}, "uncompressed 16-bit A1R5G5B5"},
        {{16, 0xF00, 0xF0, 0xF, 0xF000}, "uncompressed 16-bit A4R4G4B4"},
        {{8, 0xE0, 0x1C, 0x3, 0}, "uncompressed 8-bit R3G3B2"},
        {{8, 0xFF, 0, 0, 0, true}, "uncompressed 8-bit L8"},
    };
    for (const auto& [masks, name] : cases) EXPECT_EQ(karstkit::texture::Describe(MakeMaskDds(picture, masks)).format, name);
    EXPECT_EQ(karstkit::texture::Describe(MakeTga(picture, {9, 8, false, 0})).format,
              "TGA colour-mapped RLE 8-bit (24-bit colours)");
    EXPECT_EQ(karstkit::texture::Describe(MakeTga(picture, {3, 8, false, 0})).format, "TGA grey 8-bit");
}

}  // namespace
