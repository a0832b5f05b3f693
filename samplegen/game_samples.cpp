// The sample game folder's files, made in memory.

#include "game_samples.hpp"

#include "archive_evd_samples.hpp"
#include "evd_samples.hpp"
#include "karstkit/le.hpp"
#include "pack_samples.hpp"
#include "texture_samples.hpp"
#include "udas_samples.hpp"

namespace karstkit::samples {

namespace {

// The characters are copied byte for byte with no terminator, so the file holds exactly the given
// text.
std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// A replacement texture list naming the same textures as the one it replaces.
std::vector<std::uint8_t> ReplacementTpl(std::uint32_t packId, const std::vector<std::uint32_t>& numbers) {
    std::vector<std::uint8_t> tpl;
    AppendLe32(tpl, 0x31304C50);
    AppendLe32(tpl, static_cast<std::uint32_t>(numbers.size()));
    AppendLe32(tpl, 0);
    // 44 filler bytes per texture sit between the 12-byte head and the pack-id/number pairs. For
    // {1, 3, 3} the list is 12 + 132 + 24 = 168 bytes, and a repeated number is written twice.
    tpl.resize(tpl.size() + 44 * numbers.size(), 0x5E);
    for (const auto number : numbers) {
        AppendLe32(tpl, packId);
        AppendLe32(tpl, number);
    }
    return tpl;
}

EvdSampleOptions Cutscene(std::uint32_t seed, std::uint32_t members, std::string tag, std::uint32_t packId,
                          std::vector<std::uint32_t> textures) {
    EvdSampleOptions options;
    options.seed = seed;
    options.members = members;
    // About 6000 data bytes per member: 40 members ask for 240000 bytes.
    options.bytes = members * 6000u;
    options.tag = std::move(tag);
    options.packId = packId;
    options.textures = std::move(textures);
    return options;
}

}  // namespace

// The numbers are the distinct ones named by st01.evd (pack 0xA0, {1, 3, 3}) and st02.evd (pack
// 0xB1, {0, 2}) below. Texture 4, named by st03.evd, is not listed.
std::vector<GameTextures> GameReplacedTextures() { return {{"000000a0", {1, 3}}, {"000000b1", {0, 2}}}; }

std::vector<SampleFile> GameSampleFiles() {
    std::vector<SampleFile> files;
    const auto add = [&files](std::string path, std::vector<std::uint8_t> bytes) {
        files.push_back({std::move(path), std::move(bytes)});
    };
    // Each archive has its own seed, member count and name tag, so their layouts and member names
    // differ. st01's list names texture 3 twice.
    add("st01.evd", MakeEvdArchive(Cutscene(11, 40, "", 0xA0, {1, 3, 3})));
    add("st02.evd", MakeEvdArchive(Cutscene(12, 25, "b", 0xB1, {0, 2})));
    add("st03.evd", MakeEvdArchive(Cutscene(13, 30, "c", 0xA0, {4})));

    add("models/m1.BIN", Text("An updated model for mesh/sub/m1.BIN of st01.\n"));
    // Each replacement list names the same pack id and numbers, in the same order, as the texture
    // list of the archive it belongs to.
    add("models/pl0.TPL", ReplacementTpl(0xA0, {1, 3, 3}));
    add("models/bpl0.TPL", ReplacementTpl(0xB1, {0, 2}));
    add("models/readme.txt", Text("Only BIN, BIL, BPN, BPL, TIN, TIL, TPN and TPL files are models.\n"));

    PackSampleOptions a0;
    a0.entries = 6;
    a0.bytes = 96 * 1024;
    a0.seed = 21;
    a0.packId = 0xA0;
    add("packs/000000a0.pack.yz2", MakePackSample(a0));
    // b1 starts as a copy of a0, so it keeps a0's byte budget and only its entry count, seed and
    // pack id change.
    PackSampleOptions b1 = a0;
    b1.entries = 4;
    b1.seed = 22;
    b1.packId = 0xB1;
    add("packs/000000b1.pack", MakePackSample(b1));
    add("packs/000000c2.pack", MakeTexturePack(0xC2));

    UdasSampleOptions udas;
    udas.members = 8;
    udas.soundFlag = 4;
    udas.seed = 31;
    add("sound/Stage01.udas", MakeUdasSample(udas));

    ArchiveEvdOptions archive;
    archive.members = 60;
    archive.seed = 41;
    add("archives/cam01.evd", MakeArchiveEvd(archive));
    return files;
}

}  // namespace karstkit::samples
