#pragma once

// EVD archives laid out the way the general archive tool expects them: ordinary
// members' data in table order, then the tail members' (names ending in BIN, TPL or
// EFF) in table order, each DataSize equal to the distance to the next member's data,
// the last member reaching the end of the file, and zero bytes in the gap, the
// reserved fields and the name fields after each name.

#include <cstdint>
#include <vector>

namespace karstkit::samples {

struct ArchiveEvdOptions {
    std::uint32_t members = 200;          // number of members
    std::uint64_t bytes = 256 * 1024;     // member data in all, split at random
    std::uint64_t seed = 1;               // same seed, same archive
    std::uint32_t headerLength = 96;      // at least 80
    std::uint32_t padding = 16;           // zero bytes between the table and the data
};

// The archive's bytes. Member names lie in nested folders (e.g. cam/sub2/m00017.dat)
// and about a quarter of them are tail members in varying letter case, some without
// a dot (m00042bin).
std::vector<std::uint8_t> MakeArchiveEvd(const ArchiveEvdOptions& options);

}  // namespace karstkit::samples
