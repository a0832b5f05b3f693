#pragma once

// The model update's rules: which updated model replaces which member, and where the
// textures that a replaced texture list names live in the unpacked texture packs,
// with the 1 x 1 dummy image that is written over each of them.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace karst::cutscene {

struct UpdatedModel {
    std::string name;  // the file's name, compared in exact letter case
    std::vector<std::uint8_t> content;
};

// True when the name ends in '.', B or T, I or P, N or L (each in either case).
bool IsModelKind(std::string_view name);

// The first model, in load order, whose name equals the member's file name (the part
// of its path after the last folder separator).
const UpdatedModel* FindUpdatedModel(std::span<const UpdatedModel> models, std::string_view memberName);

// A complete TGA file: one white pixel, 24 bits, with the TGA 2.0 footer.
inline constexpr std::array<std::uint8_t, 47> kDummyTexture{
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
    0x18, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'T',  'R',  'U',
    'E',  'V',  'I',  'S',  'I',  'O',  'N',  '-',  'X',  'F',  'I',  'L',  'E',  '.',  0x00};

// Where a texture lives in the unpacked texture packs: the pack id as 8 lower-case hex
// digits, the texture number modulo 10000 as 4 digits, and the extension. The text
// uses '\' between folders.
std::string TexturePath(std::string_view packsDir, std::uint32_t packId, std::uint32_t textureNumber,
                        std::string_view extension);

}  // namespace karst::cutscene
