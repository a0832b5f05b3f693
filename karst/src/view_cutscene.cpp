// The view of cutscene archives (.evd), as Karstvale_EVD_Tool extracts and repacks them.

#include <array>
#include <map>

#include "karst/archive_tool.hpp"
#include "karst/cutscene.hpp"
#include "karst/evd.hpp"
#include "karst/le.hpp"
#include "karst/paths.hpp"
#include "view_support.hpp"

namespace karst::view {

namespace {

struct CutsceneView {
    cutscene::EvdLayout layout;
    std::string base;
    std::map<std::uint32_t, std::uint64_t> tplTablesEnd;  // by table position: 12 + 52 per texture
};

// Refuses what the cutscene tool's extraction refuses, in its order: the table, the
// texture lists' heads, the names.
CutsceneView ReadCutscene(const Source& source) {
    CutsceneView view;
    view.base = Stem(source.fileName);
    if (view.base.empty()) {
        throw Error(ErrorKind::kUnsafeName, source.Shown(),
                    Sprintf("EVD file %s has no name before its first '.'", source.Shown()));
    }
    const ReadAt readAt = source.Reader();
    view.layout = ReadOrRefuse([&] { return cutscene::ReadEvdLayout(source.size, readAt); }, Malformed(source, "EVD file"));
    for (const std::uint32_t position : view.layout.placement) {
        const auto& member = view.layout.members[position];
        if (!cutscene::IsTplName(member.name)) continue;
        const cutscene::TplTables tables =
            ReadOrRefuse([&] { return cutscene::ReadTplTables(member, readAt); }, Malformed(source, "EVD file"));
        view.tplTablesEnd.emplace(position, tables.bytes.size());
    }
    std::vector<std::string> names;
    for (const auto& member : view.layout.members) {
        if (!IsSafeRelativePath(MemberPathText(view.base, member.name))) throw UnsafeMemberName(source, member.name);
        names.push_back(member.name);
    }
    RefuseCollisions(source, view.base, names);
    return view;
}

}  // namespace

Listing ListCutscene(const Source& source) {
    Listing listing;
    listing.format = Format::Cutscene;
    listing.size = source.size;
    const CutsceneView view = ReadCutscene(source);
    const auto& members = view.layout.members;
    for (std::size_t i = 0; i < members.size(); ++i) {
        Member member;
        member.position = i;
        member.offset = members[i].dataOffset;
        member.size = members[i].extent;
        member.name = members[i].name;
        member.placementIndex = view.layout.placement[i];
        member.tailByte = members[i].nameTailByte;
        listing.members.push_back(std::move(member));
    }
    return listing;
}

void CheckCutscene(const Source& source, Comparison& compare, CheckResult& result) {
    const CutsceneView view = ReadCutscene(source);
    const auto& layout = view.layout;
    const std::uint64_t tableEnd = layout.headerLength + evd::kEntrySize * layout.members.size();
    const std::vector<std::uint8_t> headBytes = ReadRange(source, 0, tableEnd);
    const std::span<const std::uint8_t> head(headBytes);
    std::vector<std::uint64_t> tableOffsets, dataOffsets, sizes;
    std::vector<std::string> names, files;
    for (std::size_t i = 0; i < layout.members.size(); ++i) {
        const auto& member = layout.members[i];
        const std::uint64_t at = layout.headerLength + evd::kEntrySize * i;
        const auto field = cutscene::CutsceneNameField(member.name, member.nameTailByte);
        compare.Bytes([&] { return MemberLabel("name-field tail", i, member.name); }, at, field,
                      head.subspan(at, evd::kNameFieldSize));
        std::array<std::uint8_t, 4> size{};
        PutLe32(size, 0, member.extent);
        compare.Bytes([&] { return MemberLabel("DataSize", i, member.name); }, at + 52, size, head.subspan(at + 52, 4));
        const std::array<std::uint8_t, 8> zeros{};
        compare.Bytes([&] { return MemberLabel("reserved bytes", i, member.name); }, at + 56, zeros, head.subspan(at + 56, 8));
        tableOffsets.push_back(at);
        dataOffsets.push_back(member.dataOffset);
        sizes.push_back(member.extent);
        names.push_back(member.name);
        files.push_back(MemberPathText(view.base, member.name));
    }
    compare.Zeros([] { return std::string("gap after the member table"); }, tableEnd,
                  static_cast<std::uint64_t>(layout.headerPaddingSize));
    for (const auto& entry : view.tplTablesEnd) {
        const std::uint32_t position = entry.first;
        const std::uint64_t tablesEnd = entry.second;
        const auto& member = layout.members[position];
        compare.Zeros([&] { return MemberLabel("texture-list fill", position, member.name); },
                      member.dataOffset + tablesEnd, member.extent - tablesEnd);
    }
    CheckNamesCarry(compare, names, files, tableOffsets, dataOffsets, sizes);
    // Offsets are handed out again in placement order from the same start, each member
    // as long as its extent: every member keeps its place and the file its length.
    CheckStemCarries(compare, view.base, source.size);
    result.rebuiltName = view.base + ".evd";
    compare.Past("bytes past the last member", source.size);
}

}  // namespace karst::view
