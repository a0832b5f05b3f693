// The view of EVD archives as the general edition (Karstvale_EVD_Archive_Tool) extracts and repacks them.

#include <array>
#include <map>

#include "karst/archive_tool.hpp"
#include "karst/evd.hpp"
#include "karst/evd_archive.hpp"
#include "karst/host.hpp"
#include "karst/le.hpp"
#include "karst/paths.hpp"
#include "view_support.hpp"

namespace karst::view {

namespace {

struct GeneralView {
    evd_archive::Layout layout;
    std::string stem;
};

GeneralView ReadGeneral(const Source& source) {
    GeneralView view;
    view.stem = Stem(source.fileName);
    if (!ToHostPath(view.stem)) {
        throw Error(ErrorKind::kUnsafeName, source.Shown(),
                    Sprintf("No safe folder name for EVD file %s", source.Shown()));
    }
    const ReadAt readAt = source.Reader();
    view.layout = ReadOrRefuse([&] { return evd_archive::ReadLayout(source.size, readAt); },
                               Malformed(source, "EVD file"));
    std::vector<std::string> names;
    for (const auto& member : view.layout.members) {
        if (!IsSafeRelativePath(member.name)) throw UnsafeMemberName(source, member.name);
        names.push_back(member.name);
    }
    RefuseCollisions(source, view.stem, names);
    return view;
}

}  // namespace

Listing ListGeneral(const Source& source) {
    Listing listing;
    listing.format = Format::GeneralEvd;
    listing.size = source.size;
    const GeneralView view = ReadGeneral(source);
    const auto& members = view.layout.members;
    for (std::size_t i = 0; i < members.size(); ++i) {
        Member member;
        member.position = i;
        member.offset = members[i].dataOffset;
        member.size = members[i].length;
        member.name = evd_archive::MemberPath(view.stem, members[i].name);
        member.tail = evd_archive::IsTailName(members[i].name);
        listing.members.push_back(std::move(member));
    }
    return listing;
}

void CheckGeneral(const Source& source, Comparison& compare, CheckResult& result) {
    const GeneralView view = ReadGeneral(source);
    const auto& layout = view.layout;
    const std::uint64_t headerLength = layout.headerBlock.size();
    const std::uint64_t tableEnd = headerLength + evd::kEntrySize * layout.members.size();
    const std::vector<std::uint8_t> headBytes = ReadRange(source, 0, tableEnd);
    const std::span<const std::uint8_t> head(headBytes);

    std::vector<std::string> paths;
    std::vector<evd::EvdWriteEntry> entries;
    std::vector<std::uint32_t> placement;
    const std::uint64_t dataStart = tableEnd + static_cast<std::uint64_t>(layout.headerPaddingSize);
    std::vector<std::uint32_t> offsets;
    ReadOrRefuse(
        [&] {
            for (const auto& member : layout.members) {
                paths.push_back(evd_archive::MemberPath(view.stem, member.name));
                entries.push_back({evd_archive::MemberNameField(paths.back()), member.length});
            }
            placement = evd_archive::RepackPlacement(paths);
            offsets = evd::AssignOffsets(entries, placement, dataStart);
        },
        CannotRebuild(source, "EVD file %s cannot be repacked (%s)"));

    std::vector<std::uint64_t> tableOffsets, dataOffsets, sizes;
    for (std::size_t i = 0; i < layout.members.size(); ++i) {
        const auto& member = layout.members[i];
        const std::uint64_t at = headerLength + evd::kEntrySize * i;
        compare.Bytes([&] { return MemberLabel("name-field tail", i, member.name); }, at, entries[i].nameField,
                      head.subspan(at, evd::kNameFieldSize));
        std::array<std::uint8_t, 8> fields{};
        PutLe32(fields, 0, offsets[i]);
        PutLe32(fields, 4, member.length);
        compare.Bytes([&] { return MemberLabel("DataOffset", i, member.name); }, at + 48, std::span(fields).first(4),
                      head.subspan(at + 48, 4));
        compare.Bytes([&] { return MemberLabel("DataSize", i, member.name); }, at + 52, std::span(fields).last(4),
                      head.subspan(at + 52, 4));
        const std::array<std::uint8_t, 8> zeros{};
        compare.Bytes([&] { return MemberLabel("reserved bytes", i, member.name); }, at + 56, zeros, head.subspan(at + 56, 8));
        tableOffsets.push_back(at);
        dataOffsets.push_back(member.dataOffset);
        sizes.push_back(member.length);
    }
    compare.Zeros([] { return std::string("gap after the member table"); }, tableEnd,
                  static_cast<std::uint64_t>(layout.headerPaddingSize));
    std::uint64_t end = dataStart;
    for (const std::uint32_t position : placement) {
        const auto& member = layout.members[position];
        compare.Copy([&] { return MemberLabel("data", position, member.name); }, member.dataOffset, offsets[position],
                     member.length);
        end += member.length;
    }
    CheckNamesCarry(compare, paths, paths, tableOffsets, dataOffsets, sizes);
    CheckStemCarries(compare, view.stem, source.size);
    result.rebuiltName = view.stem + ".evd";
    compare.Past("bytes past the last member", end);
}

}  // namespace karst::view
