#pragma once

// Names and the index file of the UDAS tool. Pure code: text in, text out.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace karstkit::udas {

// Digits of a member number: enough for the member count M, which also numbers
// the sound block (1 below 10, 2 below 100, ...).
int MemberNumberDigits(std::size_t memberCount);

// stem + "\" + stem + "_" + number zero-padded to `digits` + "." + extension.
std::string MemberPath(std::string_view stem, std::size_t number, int digits, std::string_view extension);

// The index text: "FileCount = n", "SoundFlag = f" and one "File_i = path" line per
// path, the sound block's last; no line break after the last line.
std::string IndexText(std::int32_t soundFlag, std::span<const std::string> paths);

// What repack takes from an index: the flag and the listed paths in line order.
struct Index {
    std::int32_t soundFlag = 0;
    std::vector<std::string> paths;

    bool operator==(const Index&) const = default;
};

// Reads an index whatever its line ends and blanks; the numbers after "File_" are
// ignored. Throws karstkit::Error with a short reason when a key is missing, a number
// cannot be read or there are fewer "File_" lines than the count.
Index ParseIndex(std::string_view text);

}  // namespace karstkit::udas
