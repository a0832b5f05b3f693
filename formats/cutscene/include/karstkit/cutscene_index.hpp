#pragma once

// The cutscene index file: "FileCount = %d", "\nHeaderFile = %s",
// "\nHeaderPaddingSize = %d", then one "\nFile_%d_%X = %s" line per member in table
// order, with no line break after the last line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/cutscene_layout.hpp"

namespace karstkit::cutscene {

struct IndexLine {
    std::uint32_t placementIndex = 0;  // the table position whose data comes at this line's place
    std::uint8_t nameTailByte = 0;
    std::string name;

    bool operator==(const IndexLine&) const = default;
};

struct Index {
    std::uint32_t fileCount = 0;
    std::string headerFile;
    std::uint32_t headerPaddingSize = 0;
    std::vector<IndexLine> lines;

    std::vector<std::uint32_t> Placement() const;
    bool operator==(const Index&) const = default;
};

// The index text for an archive's layout, naming `headerFile`.
std::string IndexText(const cutscene::Layout& layout, std::string_view headerFile);

// The index that IndexText writes, as ParseIndex reads it back when every name (and
// the header file) is one word.
Index IndexOf(const cutscene::Layout& layout, std::string_view headerFile);

// Reads an index whatever its white space (CRLF, blank lines). Refuses, with the reason,
// a missing key, an unreadable number, fewer File_ lines than the count, placement
// indexes that are not a permutation, a negative padding and names longer than 47 bytes.
Index ParseIndex(std::string_view text);

}  // namespace karstkit::cutscene
