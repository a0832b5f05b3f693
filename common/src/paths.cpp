/*
 * Checks relative paths that come from outside the program, one component at a time, and turns
 * them into host paths. It also joins member paths with backslashes and turns command-line
 * arguments into host paths. Both '\' and '/' separate components. ToHostPath validates with
 * IsSafeRelativePath before it splits, so its loop only sees non-empty components that are neither
 * "." nor "..".
 */
#include "karst/paths.hpp"

#include "karst/host.hpp"

namespace karst {

bool IsSafeRelativePath(std::string_view path) {
    if (path.empty()) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find_first_of("\\/", start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
        // An empty part catches a leading, doubled or trailing separator: "a\" splits into "a" and
        // "".
        if (part.empty() || part == "." || part == "..") return false;
        for (const char c : part) {
            const auto byte = static_cast<unsigned char>(c);
            // Refusing ':' also refuses drive forms such as "C:\x" and "c:x".
            if (byte < 0x20 || byte == 0x7F || c == ':') return false;
        }
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

std::optional<fs::path> ToHostPath(std::string_view path) {
    if (!IsSafeRelativePath(path)) return std::nullopt;
    fs::path result;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find_first_of("\\/", start);
        result /= HostPathFromBytes(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return result;
        start = end + 1;
    }
}

std::string MemberPathText(std::string_view folder, std::string_view memberName) {
    std::string path(folder);
    path += '\\';
    // For example, folder "st01" and member "mesh/a.bin" give "st01\mesh\a.bin"; the folder's own
    // separators are kept as given.
    for (const char c : memberName) path += c == '/' ? '\\' : c;
    return path;
}

std::string NameBytes(const fs::path& component) { return BytesFromHostPath(component); }

fs::path ArgumentPath(std::string_view argument) {
    std::string path(argument);
    for (char& c : path) {
        // No component is checked here: "..\packs" becomes "../packs".
        if (c == '\\') c = '/';
    }
    return HostPathFromBytes(path);
}

}  // namespace karst
