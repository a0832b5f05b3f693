// Any bytes as a cutscene archive: the reader either refuses them with karst::Error or
// gives a layout whose index text reads back to the same table.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "cutscene_index.hpp"
#include "karst/error.hpp"
#include "karst/evd.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    karst::evd::EvdLayout layout;
    try {
        layout = karst::evd::ReadEvdLayout(file);
        const auto members = karst::evd::ReadEvdMembers(file, layout);
        for (const auto& member : members) {
            if (member.tpl && karst::evd::WriteTplMember(*member.tpl).size() != member.bytes.size()) std::abort();
        }
    } catch (const karst::Error&) {
        return 0;
    }
    for (const auto& member : layout.members) {
        for (const char c : member.name) {
            // Names with white space cannot be expressed in an index.
            if (c == ' ' || (c >= '\t' && c <= '\r')) return 0;
        }
    }
    const auto index = karst::evdtool::ParseCutsceneIndex(karst::evdtool::FormatCutsceneIndex(layout, "a\\a.hdr"));
    if (index.lines.size() != layout.members.size() || index.Placement() != layout.placement) std::abort();
    for (std::size_t i = 0; i < index.lines.size(); ++i) {
        if (index.lines[i].name != layout.members[i].name ||
            index.lines[i].nameTailByte != layout.members[i].nameTailByte) {
            std::abort();
        }
    }
    return 0;
}
