#pragma once

// Thumbnails of textures for a page: scaled down with a box filter, transparent parts
// over a checkerboard (or kept transparent), encoded as PNG or JPEG and as a data: URI.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "karstkit/texture_layout.hpp"

namespace karstkit::texture {

enum class Background {
    // Transparent parts are drawn over a checkerboard of 8-pixel squares, white
    // (255, 255, 255) and light grey (204, 204, 204), white at the top left; the
    // thumbnail is opaque.
    kCheckerboard,
    // Alpha is kept; the page draws what lies behind.
    kTransparent,
};

struct ThumbnailOptions {
    std::uint32_t maxSide = 128;  // taken as 1 when 0
    Background background = Background::kCheckerboard;
};

// The size of the thumbnail of a width x height image: the longer side becomes
// `maxSide` and the other keeps the aspect (rounded, at least 1); an image that fits
// keeps its size, it is never enlarged.
std::pair<std::uint32_t, std::uint32_t> ThumbnailSize(std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t maxSide);

// The thumbnail of a texture file, decoded and scaled in one pass: each source pixel
// adds to the one thumbnail pixel it falls in, weighted by its alpha, and the file's
// image is never held whole. Refuses as Decode() does.
Image Thumbnail(std::span<const std::uint8_t> file, const ThumbnailOptions& options = {});

// The same for an image already decoded.
Image Thumbnail(const Image& image, const ThumbnailOptions& options = {});

// A PNG file of the image: RGB when every pixel is opaque, RGBA otherwise.
std::vector<std::uint8_t> EncodePng(const Image& image);

// A JPEG file of the image (baseline, colour halved in both directions below quality
// 91, as stb writes it): for opaque pictures such as thumbnails over the checkerboard,
// whose alpha it ignores. Several times smaller and faster to write than PNG, at the
// cost of exact pixels. `quality` runs from 1 to 100.
std::vector<std::uint8_t> EncodeJpeg(const Image& image, int quality);

// Base64 with the standard alphabet and "=" padding.
std::string Base64(std::span<const std::uint8_t> bytes);

// "data:image/png;base64,..." for an <img> element.
std::string PngDataUri(const Image& image);
// "data:image/jpeg;base64,...".
std::string JpegDataUri(const Image& image, int quality);

}  // namespace karstkit::texture
