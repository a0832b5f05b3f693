#include "package_names.hpp"

#include <algorithm>
#include <map>

#include "karstkit/error.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"

namespace karstkit::mod {

namespace {

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

std::string FoldedCase(std::string_view text) {
    std::string folded(text);
    std::transform(folded.begin(), folded.end(), folded.begin(), AsciiUpper);
    return folded;
}

}  // namespace

std::string QuotedName(std::string_view name) {
    const bool utf8 = IsUtf8(name);
    std::string quoted = "\"";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsControl(byte) || (byte >= 0x80 && !utf8)) {
            quoted += Sprintf("\\x%02X", byte);
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

void CheckPackageName(std::string_view name) {
    const auto refuse = [&](const char* why) { throw Error(Sprintf("the name %s %s", QuotedName(name).c_str(), why)); };
    if (name.empty()) throw Error("an empty file name");
    if (!IsUtf8(name)) refuse("is not UTF-8 text");
    if (name.size() > kMaxPackageNameBytes) refuse("is too long");
    if (name.front() == '/') refuse("is absolute");
    std::size_t depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") refuse("climbs out of the package");
        if (part.empty() || part == ".") refuse("has an empty or \".\" folder in it");
        if (part.size() > kMaxPackageComponentBytes) refuse("has a component too long for a folder");
        if (std::any_of(part.begin(), part.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); })) {
            refuse("holds a control character");
        }
        if (part.find('\\') != std::string_view::npos) refuse("holds a '\\'");
        if (IsWindowsSpecialName(part)) refuse("is one that Windows cannot give a file");
        if (++depth > kMaxPackageDepth) refuse("lies too many folders deep");
        start = end + 1;
    }
}

void SortAndCheckDistinct(std::vector<std::string>& names, const std::vector<std::string>& emptyFolders) {
    std::sort(names.begin(), names.end());
    // Every file, and every folder above one, by its name in capitals.
    std::map<std::string, std::string_view> files;
    std::map<std::string, std::string_view> folders;
    for (const std::string& name : names) {
        const auto [file, added] = files.emplace(FoldedCase(name), name);
        if (!added) {
            throw Error(file->second == name
                            ? Sprintf("the name %s twice", QuotedName(name).c_str())
                            : Sprintf("the names %s and %s, one name in another letter case",
                                      QuotedName(file->second).c_str(), QuotedName(name).c_str()));
        }
        for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            folders.emplace(FoldedCase(name.substr(0, slash)), std::string_view(name).substr(0, slash));
        }
    }
    for (const std::string& folder : emptyFolders) folders.emplace(FoldedCase(folder), folder);
    for (const auto& [folded, folder] : folders) {
        const auto file = files.find(folded);
        if (file != files.end()) {
            throw Error(Sprintf("%s is both a file and a folder", QuotedName(file->second).c_str()));
        }
    }
}

}  // namespace karstkit::mod
