// Any bytes as a cutscene archive, read as the cutscene tool reads one: the reader
// either refuses them with karst::Error or gives a layout whose texture lists write
// back to their members' sizes and whose index text reads back to the same table.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "karst/cutscene_index.hpp"
#include "karst/error.hpp"
#include "karst/cutscene.hpp"
#include "karst/read_at.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const karst::ReadAt readAt = karst::ReadAtBytes(std::span<const std::uint8_t>(data, size));
    karst::cutscene::EvdLayout layout;
    try {
        layout = karst::cutscene::ReadEvdLayout(size, readAt);
        for (const std::uint32_t position : layout.placement) {
            const auto& member = layout.members[position];
            if (!karst::cutscene::IsTplName(member.name)) continue;
            const auto tables = karst::cutscene::ReadTplTables(member, readAt);
            if (karst::cutscene::WriteTplMember(tables.tpl).size() != member.extent) std::abort();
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
    const auto index = karst::cutscene::ParseIndex(karst::cutscene::IndexText(layout, "a\\a.hdr"));
    if (index.lines.size() != layout.members.size() || index.Placement() != layout.placement) std::abort();
    for (std::size_t i = 0; i < index.lines.size(); ++i) {
        if (index.lines[i].name != layout.members[i].name ||
            index.lines[i].nameTailByte != layout.members[i].nameTailByte) {
            std::abort();
        }
    }
    return 0;
}
