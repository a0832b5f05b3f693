#pragma once

// A small game folder that looks like the real thing, for the modder's whole workflow:
//
//   st01.evd st02.evd st03.evd   cutscene archives with nested member folders; each has a
//                                texture list naming textures of one of the packs
//   models/                      replacement models: m1.BIN and pl0.TPL (members of
//                                st01), bpl0.TPL (the texture list of st02), readme.txt
//   packs/000000a0.pack.yz2      texture packs whose entries are DDS and TGA images
//   packs/000000b1.pack
//   packs/000000c2.pack          a texture pack of pictures in every texture format
//                                (see texture_samples.hpp), which no cutscene names
//   sound/Stage01.udas           a UDAS archive with a sound block
//   archives/cam01.evd           an archive for the general EVD edition
//
// st03.evd has no member that a model replaces, so it comes back unchanged.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace karstkit::samples {

struct GameTextures {
    std::string packFolder;              // e.g. "000000a0"
    std::vector<std::uint32_t> numbers;  // the entries that become dummy textures
};

// The textures that extracting the game folder with its models and packs replaces.
std::vector<GameTextures> GameReplacedTextures();

// One file of the game folder: its path below the folder ('/' between folders) and bytes.
struct SampleFile {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

// The game folder's files, made in memory.
std::vector<SampleFile> GameSampleFiles();

// Writes the game folder (created if needed) through the disk layer.
void WriteGameSample(const std::filesystem::path& folder);

}  // namespace karstkit::samples
