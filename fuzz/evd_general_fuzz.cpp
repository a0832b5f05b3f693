// Any bytes as an archive of the general edition: refused with karst::Error, or every
// member's data lies inside the file, and the index text reads back to the same paths.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "karst/error.hpp"
#include "karst/evd_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karst::evd_archive;
    Layout layout;
    try {
        layout = ReadLayout(std::span<const std::uint8_t>(data, size));
    } catch (const karst::Error&) {
        return 0;
    }
    std::string text;
    for (const auto& member : layout.members) {
        if (std::uint64_t{member.dataOffset} + member.length > size) std::abort();
        for (const char c : member.name) {
            if (c == ' ' || (c >= '\t' && c <= '\r')) return 0;  // not expressible in an index
        }
    }
    if (layout.members.empty() || layout.members.front().name.empty()) return 0;
    try {
        const auto index = ParseIndex(IndexText(layout, "st"));
        if (index.memberPaths.size() != layout.members.size()) std::abort();
        for (std::size_t i = 0; i < index.memberPaths.size(); ++i) {
            if (index.memberPaths[i] != MemberPath("st", layout.members[i].name)) std::abort();
        }
    } catch (const karst::Error&) {
        // An empty name leaves a path that the index cannot carry.
    }
    return 0;
}
