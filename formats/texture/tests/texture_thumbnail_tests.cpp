// Thumbnails: their size, the box filter over alpha, the checkerboard, PNG files that
// read back as the same pixels and JPEG files that read back as nearly the same.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "karstkit/texture_thumbnail.hpp"
#include "texture_samples.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include "stb_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using karstkit::texture::Background;
using karstkit::texture::Image;
using karstkit::texture::Thumbnail;
using karstkit::texture::ThumbnailSize;

Image MakeImage(std::uint32_t width, std::uint32_t height, Bytes rgba) { return {width, height, std::move(rgba)}; }

// The PNG (or JPEG) read back by stb's reader, as RGBA, and the channels the file holds.
std::pair<Image, int> ReadPng(const Bytes& png) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) return {};
    Image image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                Bytes(pixels, pixels + std::size_t(width) * height * 4)};
    stbi_image_free(pixels);
    return {image, channels};
}

TEST(Thumbnail, SizeKeepsTheAspectAndNeverEnlarges) {
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> cases{
        // width, height, longest side -> width, height
        {256, 256, 128, 128, 128}, {1024, 512, 128, 128, 64}, {512, 1024, 128, 64, 128},
        {300, 200, 128, 128, 85},   {100, 50, 128, 100, 50},   {128, 128, 128, 128, 128},
        {4096, 1, 128, 128, 1},     {1, 4096, 128, 1, 128},    {129, 2, 128, 128, 2},
        {1000, 3, 128, 128, 1},     {7, 5, 0, 1, 1},
    };
    for (const auto& [width, height, side, expectedWidth, expectedHeight] : cases) {
        EXPECT_EQ(ThumbnailSize(width, height, side), std::make_pair(expectedWidth, expectedHeight))
            << width << " x " << height << " to " << side;
    }
}

TEST(Thumbnail, BoxFilterWeighsColourByAlpha) {
    // 3 x 2 to 2 x 1 (longest side 2): columns 0 and 1 fall into the first pixel, 2 into the second.
    const Image image = MakeImage(3, 2, {
        255, 0, 0, 255,   0, 0, 255, 0,   10, 20, 30, 255,
        255, 0, 0, 255,   0, 0, 255, 0,   30, 40, 50, 255,
    });
    const Image kept = Thumbnail(image, {2, Background::kTransparent});
    ASSERT_EQ(kept.width, 2u);
    ASSERT_EQ(kept.height, 1u);
    // Red, half covered: the transparent blue lends no colour.
    EXPECT_EQ(kept.rgba, (Bytes{255, 0, 0, 128, 20, 30, 40, 255}));
    // Over the checkerboard's white square: half red, half white.
    const Image over = Thumbnail(image, {2, Background::kCheckerboard});
    EXPECT_EQ(over.rgba, (Bytes{255, 128, 128, 255, 20, 30, 40, 255}));
}

TEST(Thumbnail, AnEmptyImageGivesAnEmptyThumbnail) {
    for (const auto& [width, height] : {std::pair{0u, 0u}, std::pair{0u, 300u}, std::pair{300u, 0u}}) {
        const Image thumbnail = Thumbnail(MakeImage(width, height, {}));
        EXPECT_TRUE(thumbnail.rgba.empty()) << width << " x " << height;
    }
}

TEST(Thumbnail, TransparentPartsShowTheCheckerboard) {
    const Image clear = MakeImage(20, 9, Bytes(20 * 9 * 4, 0));
    const Image thumbnail = Thumbnail(clear);  // fits: kept at 20 x 9
    ASSERT_EQ(thumbnail.width, 20u);
    const auto grey = [&](std::uint32_t x, std::uint32_t y) { return thumbnail.rgba[(y * 20 + x) * 4]; };
    EXPECT_EQ(grey(0, 0), 255);
    EXPECT_EQ(grey(7, 7), 255);
    EXPECT_EQ(grey(8, 0), 204);
    EXPECT_EQ(grey(0, 8), 204);
    EXPECT_EQ(grey(8, 8), 255);
    EXPECT_EQ(grey(16, 0), 255);
    EXPECT_EQ(thumbnail.rgba[3], 255);
}

TEST(Thumbnail, FromTheFileEqualsFromTheDecodedImage) {
    for (const auto& sample : karstkit::samples::TextureSamples(200)) {
        const auto description = karstkit::texture::Describe(sample.bytes);
        if (!description.Drawable()) continue;
        SCOPED_TRACE(sample.name);
        const Image decoded = karstkit::texture::Decode(sample.bytes);
        for (const Background background : {Background::kCheckerboard, Background::kTransparent}) {
            const Image thumbnail = Thumbnail(sample.bytes, {128, background});
            const auto [width, height] = ThumbnailSize(description.width, description.height, 128);
            EXPECT_EQ(thumbnail.width, width);
            EXPECT_EQ(thumbnail.height, height);
            EXPECT_EQ(thumbnail.rgba, Thumbnail(decoded, {128, background}).rgba);
        }
    }
}

TEST(Thumbnail, PngReadsBackAsTheSamePixels) {
    const auto samples = karstkit::samples::TextureSamples(256);
    const Image opaque = Thumbnail(samples[2].bytes);  // DXT5 with soft alpha, over the checkerboard
    const Image transparent = Thumbnail(samples[1].bytes, {128, Background::kTransparent});  // DXT1 with holes
    ASSERT_EQ(opaque.width, 128u);
    ASSERT_EQ(opaque.height, 64u);
    for (const auto& [image, channels] : {std::pair{&opaque, 3}, std::pair{&transparent, 4}}) {
        const Bytes png = karstkit::texture::EncodePng(*image);
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
        const auto [back, stored] = ReadPng(png);
        EXPECT_EQ(stored, channels);
        EXPECT_EQ(back.width, image->width);
        EXPECT_EQ(back.height, image->height);
        EXPECT_EQ(back.rgba, image->rgba);
    }
    const std::string uri = karstkit::texture::PngDataUri(opaque);
    EXPECT_EQ(uri.rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u) << uri.substr(0, 40);
}

// A thumbnail over the checkerboard as the page embeds it: the same size, every
// channel of every pixel close to the thumbnail's (the checkerboard's squares are
// JPEG's own 8 x 8 blocks, so they stay clean).
TEST(Thumbnail, JpegReadsBackAsNearlyTheSamePixels) {
    for (const auto& sample : karstkit::samples::TextureSamples(256)) {
        if (!karstkit::texture::Describe(sample.bytes).Drawable()) continue;
        SCOPED_TRACE(sample.name);
        const Image thumbnail = Thumbnail(sample.bytes);
        const Bytes jpeg = karstkit::texture::EncodeJpeg(thumbnail, 85);
        ASSERT_GT(jpeg.size(), 2u);
        EXPECT_EQ(Bytes(jpeg.begin(), jpeg.begin() + 2), (Bytes{0xFF, 0xD8}));
        const auto [back, stored] = ReadPng(jpeg);
        EXPECT_EQ(stored, 3);
        ASSERT_EQ(back.width, thumbnail.width);
        ASSERT_EQ(back.height, thumbnail.height);
        std::uint64_t difference = 0;
        for (std::size_t k = 0; k < back.rgba.size(); ++k) {
            difference += static_cast<std::uint64_t>(std::abs(int{back.rgba[k]} - int{thumbnail.rgba[k]}));
        }
        // Sharp stripes cost the most (about 6 on average); a swapped channel or a
        // shifted row costs tens.
        EXPECT_LT(static_cast<double>(difference) / static_cast<double>(back.rgba.size()), 8.0);
    }
    const std::string uri = karstkit::texture::JpegDataUri(Thumbnail(karstkit::samples::TextureSamples(64)[0].bytes), 85);
    EXPECT_EQ(uri.rfind("data:image/jpeg;base64,/9j/", 0), 0u) << uri.substr(0, 40);
}

TEST(Thumbnail, Base64) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="},
    };
    for (const auto& [text, encoded] : cases) {
        EXPECT_EQ(karstkit::texture::Base64(Bytes(text.begin(), text.end())), encoded) << text;
    }
}

}  // namespace
