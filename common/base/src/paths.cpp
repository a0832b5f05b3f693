/*
 * Implements the path and name rules declared in paths.hpp. Whether names compare ignoring case
 * and whether Windows special names are refused is fixed per build target. IsSafeRelativePath
 * checks each component in a single scan, and IsUsableStem narrows it to a single component.
 */
#include "karstkit/paths.hpp"

#include <algorithm>

#include "karstkit/text.hpp"

namespace karstkit {

namespace {

#if defined(_WIN32)
// A compile-time switch that also makes HostNameCase ignore ASCII case.
constexpr bool kWindowsNames = true;
#else
constexpr bool kWindowsNames = false;
#endif

}  // namespace

NameCase HostNameCase() { return kWindowsNames ? NameCase::kIgnoreAsciiCase : NameCase::kExact; }

bool SameName(std::string_view a, std::string_view b, NameCase rule) {
    return rule == NameCase::kExact ? a == b : EqualsIgnoringCase(a, b);
}

// Under kIgnoreAsciiCase, "a.bin" and "A.BIN" both give the key "A.BIN".
std::string NameKey(std::string_view name, NameCase rule) {
    std::string key(name);
    if (rule == NameCase::kIgnoreAsciiCase) std::transform(key.begin(), key.end(), key.begin(), AsciiUpper);
    return key;
}

// Without a '.', find returns npos and substr keeps the whole name; "data.pak.bak" gives "data".
std::string Stem(std::string_view archiveName) { return std::string(archiveName.substr(0, archiveName.find('.'))); }

std::string RepackedName(std::string_view indexName, std::string_view extension) {
    // The min stops a name shorter than three characters from underflowing. "a.idx" with "pak"
    // gives "a.pak", and "ab" gives the extension alone.
    return std::string(indexName.substr(0, indexName.size() - std::min<std::size_t>(indexName.size(), 3))) +
           std::string(extension);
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
    // Only a single digit from 1 to 9 counts, so "COM1.txt" is refused while "COM0" and "COM10"
    // pass.
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
        const std::string_view prefix = stem.substr(0, 3);
        return EqualsIgnoringCase(prefix, "COM") || EqualsIgnoringCase(prefix, "LPT");
    }
    return false;
}

bool IsSafeRelativePath(std::string_view path) {
    if (path.empty()) return false;
    // One pass: each folder or file name is checked where its separator (or the end) is met.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        // The end of the path is treated as a '/', so the last component gets the same checks. A
        // trailing or leading separator yields an empty part and is refused.
        const char c = i < path.size() ? path[i] : '/';
        if (c == '\\' || c == '/') {
            const std::string_view part = path.substr(start, i - start);
            if (part.empty() || part == "." || part == "..") return false;
            if (kWindowsNames && IsWindowsSpecialName(part)) return false;
            start = i + 1;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        // ':' is refused on every host, which also rules out a drive prefix such as "C:".
        if (byte < 0x20 || byte == 0x7F || c == ':') return false;
    }
    return true;
}

bool IsUsableStem(std::string_view stem) {
    // The separator test comes first because IsSafeRelativePath accepts paths of several
    // components.
    return stem.find_first_of("\\/") == std::string_view::npos && IsSafeRelativePath(stem);
}

std::string_view LastComponent(std::string_view path) {
    const auto separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string UnfinishedMarkerPath(std::string_view indexPath) {
    const std::string_view name = LastComponent(indexPath);
    // "out\\a.idx" gives "out\\.a.idx.unfinished".
    std::string path(indexPath.substr(0, indexPath.size() - name.size()));
    path += '.';
    path += name;
    path += kUnfinishedSuffix;
    return path;
}

std::string MemberPathText(std::string_view folder, std::string_view memberName) {
    std::string path;
    path.reserve(folder.size() + 1 + memberName.size());
    path += folder;
    path += '\\';
    path += memberName;
    // Replacement starts at the added '\', so the folder keeps any '/' of its own: "pack" and
    // "a/b.dds" give "pack\\a\\b.dds".
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(folder.size()), path.end(), '/', '\\');
    return path;
}

}  // namespace karstkit
