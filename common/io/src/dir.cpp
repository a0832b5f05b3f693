/*
 * Lists the folder without sizes and keeps the names of regular files whose extension
 * HasDotExtension accepts for `letters`; `error` carries List's failure.
 */
#include "karstkit/dir.hpp"

#include "karstkit/text.hpp"

namespace karstkit {

std::vector<std::string> MatchingRegularFiles(Disk& disk, const fs::path& dir, std::string_view letters,
                                              std::error_code& error) {
    std::vector<std::string> names;
    for (auto& entry : disk.List(dir, Sizes::kNotWanted, error)) {
        if (entry.isRegularFile && HasDotExtension(entry.name, letters)) names.push_back(std::move(entry.name));
    }
    return names;
}

}  // namespace karstkit
