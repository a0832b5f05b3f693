#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace karstkit::samples {

// A well-formed cutscene archive: members in nested folders, their data laid out in a
// shuffled placement order, one or more texture lists (TPL members) naming textures of
// one texture pack, every DataSize equal to its extent, and zero gap, reserved bytes
// and name-field rest, so that extracting and repacking it gives the same bytes.
struct EvdSampleOptions {
    std::uint32_t members = 24;            // table entries, TPL members included
    std::uint64_t bytes = 64 * 1024;       // member data in all
    std::uint32_t seed = 1;
    std::uint32_t tplMembers = 1;          // how many of the members are texture lists
    std::uint32_t packId = 0xA0;           // pack id of every texture list's entry 0
    std::vector<std::uint32_t> textures{0, 1, 2};  // texture numbers each texture list names
    std::uint32_t headerLength = 96;
    std::uint32_t padding = 16;
    std::string tag;                       // put in front of every member's file name
    std::uint32_t emptyPercent = 0;        // share of the other members that hold no bytes
};

std::vector<std::uint8_t> MakeEvdArchive(const EvdSampleOptions& options);

// The name of member i of a sample archive.
std::string EvdSampleMemberName(std::uint32_t i, const EvdSampleOptions& options);

}  // namespace karstkit::samples
