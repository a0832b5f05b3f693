#include "karst/dir.hpp"

#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"

namespace karst {

std::vector<DirEntry> ListDirectory(const fs::path& dir, std::error_code& error) {
    std::vector<DirEntry> entries;
    error.clear();
    fs::directory_iterator it(dir, error);
    if (error) return entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return {};
        const auto& entry = *it;
        DirEntry item;
        item.name = NameBytes(entry.path().filename());
        std::error_code statusError;
        const auto status = entry.symlink_status(statusError);
        item.isRegularFile = !statusError && fs::is_regular_file(status);
        item.isDirectory = !statusError && fs::is_directory(status);
        if (item.isRegularFile) {
            const auto size = entry.file_size(statusError);
            item.size = statusError ? 0 : size;
        }
        entries.push_back(std::move(item));
    }
    if (error) return {};
    return entries;
}

std::vector<std::string> ListNonFolderNames(const fs::path& dir, std::error_code& error) {
    std::vector<std::string> names;
    error.clear();
    fs::directory_iterator it(dir, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code statusError;  // an entry whose type cannot be told is no folder
        if (!it->is_directory(statusError)) names.push_back(NameBytes(it->path().filename()));
    }
    if (error) return {};
    return names;
}

std::vector<std::string> MatchingRegularFiles(const fs::path& dir, std::string_view letters,
                                              std::error_code& error) {
    std::vector<std::string> names;
    for (auto& entry : ListDirectory(dir, error)) {
        if (entry.isRegularFile && HasDotExtension(entry.name, letters)) names.push_back(std::move(entry.name));
    }
    return names;
}

}  // namespace karst
