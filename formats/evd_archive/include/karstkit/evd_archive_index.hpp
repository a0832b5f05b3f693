#pragma once

// The general edition's index file and the names of the files an extraction writes:
// "FileCount = %d", "\nHeaderFile = %s", "\nHeaderPaddingSize = %d", then one
// "\nFile_%d = %s" line per member in table order, with no line break after the last
// line. Paths use '\' between folders. Pure code: text in, text out.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/evd_archive_layout.hpp"

namespace karstkit::evd_archive {

// The path of a member's file: stem, '\', and the member name with every '/' turned
// into '\'.
std::string MemberPath(std::string_view stem, std::string_view memberName);

// The whole index text: FileCount, HeaderFile (evd::HeaderFilePath), HeaderPaddingSize
// and one File_ line per member, no line break at the end.
std::string IndexText(const Layout& layout, std::string_view stem);

struct Index {
    std::uint32_t fileCount = 0;
    std::string headerFile;
    std::int32_t headerPaddingSize = 0;
    std::vector<std::string> memberPaths;  // in line order, FileCount of them

    bool operator==(const Index&) const = default;
};

// Reads an index back the way it was written (white space between the parts may be
// any run, File_ numbers are disregarded). Refuses missing keys, unreadable numbers,
// a negative HeaderPaddingSize, fewer File_ lines than FileCount, and member paths
// that have no '\' or whose name after it is longer than 47 bytes.
Index ParseIndex(std::string_view text);

}  // namespace karstkit::evd_archive
