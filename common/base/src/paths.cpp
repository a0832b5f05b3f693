#include "karst/paths.hpp"

#include "karst/text.hpp"

namespace karst {

namespace {

#if defined(_WIN32)
constexpr bool kWindowsNames = true;
#else
constexpr bool kWindowsNames = false;
#endif

}  // namespace

NameCase HostNameCase() { return kWindowsNames ? NameCase::kIgnoreAsciiCase : NameCase::kExact; }

bool SameName(std::string_view a, std::string_view b, NameCase rule) {
    return rule == NameCase::kExact ? a == b : EqualsIgnoringCase(a, b);
}

bool IsWindowsSpecialName(std::string_view component) {
    if (component.empty()) return false;
    if (component.back() == '.' || component.back() == ' ') return true;
    if (component.find_first_of("<>:\"|?*") != std::string_view::npos) return true;
    // The device name counts up to the first '.', and Windows drops spaces before it.
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
        if (EqualsIgnoringCase(stem, device)) return true;
    }
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
        const std::string_view prefix = stem.substr(0, 3);
        return EqualsIgnoringCase(prefix, "COM") || EqualsIgnoringCase(prefix, "LPT");
    }
    return false;
}

bool IsSafeRelativePath(std::string_view path) {
    if (path.empty()) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find_first_of("\\/", start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (const char c : part) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F || c == ':') return false;
        }
        if (kWindowsNames && IsWindowsSpecialName(part)) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

std::string_view LastComponent(std::string_view path) {
    const auto separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string UnfinishedMarkerPath(std::string_view indexPath) {
    const std::string_view name = LastComponent(indexPath);
    std::string path(indexPath.substr(0, indexPath.size() - name.size()));
    path += '.';
    path += name;
    path += kUnfinishedSuffix;
    return path;
}

std::string MemberPathText(std::string_view folder, std::string_view memberName) {
    std::string path(folder);
    path += '\\';
    for (const char c : memberName) path += c == '/' ? '\\' : c;
    return path;
}

}  // namespace karst
