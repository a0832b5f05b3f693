#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace karst {

namespace fs = std::filesystem;

struct DirEntry {
    std::string name;          // the entry's own name, as bytes
    bool isRegularFile = false;  // the entry itself (a link is not followed)
    bool isDirectory = false;
    std::uint64_t size = 0;    // for regular files
};

// Lists a folder in the order the host's listing yields its entries ("." and ".."
// left out). On failure returns an empty list and sets `error`.
std::vector<DirEntry> ListDirectory(const fs::path& dir, std::error_code& error);

// The names of the entries of `dir` that are not folders (a link to a folder counts as
// a folder), in listing order. Cheaper than ListDirectory: no status is asked of an
// entry whose type the host's listing gives by itself. On failure returns an empty list
// and sets `error`.
std::vector<std::string> ListNonFolderNames(const fs::path& dir, std::error_code& error);

// The regular files of `dir` whose names end in '.' and `letters`, in listing order.
std::vector<std::string> MatchingRegularFiles(const fs::path& dir, std::string_view letters,
                                              std::error_code& error);

}  // namespace karst
