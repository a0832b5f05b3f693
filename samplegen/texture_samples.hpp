#pragma once

// Sample textures that show what they are (a colour gradient, stripes and a large
// digit), and the writers that store them in every form the texture decoders read:
// DXT1, DXT3 and DXT5 blocks, uncompressed DDS with any channel masks, and TGA of
// every image type.
//
//   karstkit_samplegen textures <folder> [--side N]
//       one file per sample texture (see TextureSamples) into the folder
//   karstkit_samplegen texture-pack <out.pack> [--id X] [--side N]
//       a texture pack of the same textures, in that order
//
//   --side N   the largest side of the textures in pixels (default 256); the others
//              keep their proportion to it
//   --id X     the pack id (default: the first eight hexadecimal digits of the output
//              file's name, else 0xc2)

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace karstkit::samples {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom
};

enum class PictureAlpha {
    kOpaque,
    kCutOut,  // fully transparent circles in the corners, opaque elsewhere
    kSoft,    // alpha rising from left to right, the digit opaque
};

// A diagonal colour gradient, diagonal stripes across the lower quarter and `digit`
// (0 to 9) large in the middle, in white with a dark shadow.
Picture MakePicture(std::uint32_t width, std::uint32_t height, unsigned digit, PictureAlpha alpha);

// The picture halved (a 2 x 2 box; a side of 1 stays 1), as the next mip level.
Picture HalfPicture(const Picture& picture);

enum class BlockFormat { kDxt1, kDxt3, kDxt5 };

// The picture as 4 x 4 blocks. Each block's two colours are the corners of the box
// that holds its pixels' colours (DXT5's two alphas their least and greatest alpha),
// and each pixel takes the nearest of the colours between them. A DXT1 block with a
// pixel of alpha below 128 uses the three-colour mode, that pixel transparent.
std::vector<std::uint8_t> EncodeBlocks(const Picture& picture, BlockFormat format);

// A DDS file of the picture in blocks, with `mipmaps` levels (each half the one before).
std::vector<std::uint8_t> MakeBlockDds(const Picture& picture, BlockFormat format, std::uint32_t mipmaps = 1);

struct ChannelMasks {
    std::uint32_t bits = 32;
    std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
    bool luminance = false;  // `red` holds the grey level; green and blue are unused
};

// An uncompressed DDS file of the picture, each channel rounded to its mask's width.
std::vector<std::uint8_t> MakeMaskDds(const Picture& picture, const ChannelMasks& masks);

// The 128 bytes of a DDS file before its pixel data.
struct DdsPixelFormat {
    std::uint32_t flags = 0;
    std::uint32_t fourCc = 0;
    std::uint32_t bits = 0;
    std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
};
void AppendDdsHeader(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height,
                     std::uint32_t pitchOrSize, std::uint32_t mipmaps, const DdsPixelFormat& format);
std::uint32_t DdsFourCc(const char (&text)[5]);

struct TgaLayout {
    std::uint8_t type = 2;  // 1, 2 or 3 (colour-mapped, true-colour, grey); plus 8 for run-length
    std::uint8_t depth = 24;  // true-colour 15, 16, 24, 32; grey 8; colour-mapped 8 (216 24-bit colours)
    bool topOrigin = false;
    std::uint8_t alphaBits = 0;
};

// A TGA file of the picture. Colour-mapped images use a map of 6 x 6 x 6 levels; run-
// length packets never cross a row.
std::vector<std::uint8_t> MakeTga(const Picture& picture, const TgaLayout& layout);

// The 18-byte TGA header.
void AppendTgaHeader(std::vector<std::uint8_t>& out, std::uint8_t type, std::uint16_t mapLength, std::uint8_t mapBits,
                     std::uint16_t width, std::uint16_t height, std::uint8_t depth, std::uint8_t descriptor);

struct SampleTexture {
    std::string name;  // a file name that says what it is, e.g. "0-dxt1-mipmaps.dds"
    std::vector<std::uint8_t> bytes;
};

// DXT1 (with mipmaps, and with transparent pixels), DXT5, DXT3, uncompressed 32 and
// 16-bit DDS, TGA run-length 24-bit, 32-bit from the top row and grey, the 47-byte
// dummy image, a DX10 texture (not drawn) and a DXT5 texture whose data is cut short.
// `side` is the largest side in pixels.
std::vector<SampleTexture> TextureSamples(std::uint32_t side = 256);

// A texture pack of TextureSamples, in that order.
std::vector<std::uint8_t> MakeTexturePack(std::uint32_t packId, std::uint32_t side = 256);

}  // namespace karstkit::samples
