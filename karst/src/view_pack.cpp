// The view of texture packs, as Packwright extracts them and creates them again.

#include <array>
#include <map>

#include "karst/le.hpp"
#include "karst/pack_format.hpp"
#include "karst/paths.hpp"
#include "view_support.hpp"

namespace karst::view {

namespace {

struct PackEntryView {
    std::uint32_t offset = 0;  // of the record
    std::uint32_t size = 0;
    std::array<std::uint8_t, pack::kRecordSize> record{};
    std::string name;
};

struct PackView {
    std::uint32_t headerLength = 0;
    std::vector<std::uint8_t> table;  // the first 8 + 4n bytes
    std::string folder;
    std::vector<PackEntryView> entries;
};

PackView ReadPack(const Source& source) {
    const auto notAPack = [&](const Error& reason) {
        return Error(ErrorKind::kMalformed, source.Shown(),
                     Sprintf("%s is not a valid pack: %s.", source.Shown(), reason.what()));
    };
    const ReadAt readAt = source.Reader();
    PackView view;
    view.folder = pack::OutputFolderFor(source.fileName);
    const pack::PackReader reader = ReadOrRefuse([&]() { return pack::PackReader(source.size, readAt); }, notAPack);
    view.headerLength = reader.HeaderLength();
    view.table = ReadRange(source, 0, 8 + 4 * std::uint64_t{reader.Count()});
    view.entries.reserve(reader.Count());
    for (std::uint32_t i = 0; i < reader.Count(); ++i) {
        const pack::PackEntry found = ReadOrRefuse([&]() { return reader.Entry(i); }, notAPack);
        PackEntryView entry;
        entry.offset = found.offset;
        entry.size = found.size;
        const auto record = ReadRange(source, entry.offset, pack::kRecordSize);
        std::copy(record.begin(), record.end(), entry.record.begin());
        const auto magic = ReadRange(source, found.DataOffset(), std::min<std::uint32_t>(entry.size, 4));
        entry.name = pack::EntryFileName(view.folder, i, magic);
        view.entries.push_back(std::move(entry));
    }
    return view;
}

}  // namespace

Listing ListPack(const Source& source) {
    Listing listing;
    listing.format = Format::Pack;
    listing.size = source.size;
    const PackView view = ReadPack(source);
    for (std::size_t i = 0; i < view.entries.size(); ++i) {
        const auto& entry = view.entries[i];
        Member member;
        member.position = i;
        member.offset = std::uint64_t{entry.offset} + pack::kRecordSize;
        member.size = entry.size;
        member.name = entry.name;
        member.type = GetLe32(entry.record, 12);
        listing.members.push_back(std::move(member));
    }
    return listing;
}

void CheckPack(const Source& source, Comparison& compare, CheckResult& result) {
    const PackView view = ReadPack(source);
    // The pack is created again from the folder the extraction makes, and takes its id
    // from that folder's name.
    const std::string_view folderName = LastComponent(view.folder);
    const auto packId = pack::PackIdFromName(folderName);
    if (!packId) {
        compare.Add("pack id: the folder name " + std::string(folderName) + " does not begin with eight hexadecimal digits, so no pack can be created from it",
                    0, source.size, source.size);
        result.rebuiltName = pack::PackFileName(view.folder, pack::WantsMarker(source.fileName));
        return;
    }
    std::vector<std::uint64_t> sizes;
    for (const auto& entry : view.entries) sizes.push_back(entry.size);
    const std::vector<std::uint8_t> header = ReadOrRefuse([&] { return pack::BuildHeader(*packId, sizes); },
                                                          CannotRebuild(source, "%s cannot be created again (%s)"));
    const std::span<const std::uint8_t> expected(header);
    const std::span<const std::uint8_t> table(view.table);
    compare.Bytes([] { return std::string("pack id"); }, 0, expected.first(4), table.first(4));
    compare.Bytes([] { return std::string("entry count"); }, 4, expected.subspan(4, 4), table.subspan(4, 4));
    compare.Bytes([] { return std::string("offset table"); }, 8, expected.subspan(8), table.subspan(8));
    std::uint64_t at = header.size();
    for (std::size_t i = 0; i < view.entries.size(); ++i) {
        const auto& entry = view.entries[i];
        const auto record = pack::EntryRecord(entry.size, *packId, pack::EntryTypeFor(LastComponent(entry.name)));
        const auto label = [&](const char* what) { return std::string(what) + " of entry " + std::to_string(i) + " (" + entry.name + ")"; };
        if (at == entry.offset) {
            const std::span<const std::uint8_t> original(entry.record);
            compare.Bytes([&] { return label("reserved record field"); }, at + 4, std::span(record).subspan(4, 4), original.subspan(4, 4));
            compare.Bytes([&] { return label("record pack id"); }, at + 8, std::span(record).subspan(8, 4), original.subspan(8, 4));
            compare.Bytes([&] { return label("record type"); }, at + 12, std::span(record).subspan(12, 4), original.subspan(12, 4));
        } else {
            compare.Copy([&] { return label("record and data"); }, entry.offset, at, pack::kRecordSize + std::uint64_t{entry.size});
        }
        at += pack::kRecordSize + std::uint64_t{entry.size};
    }
    result.rebuiltName = pack::PackFileName(view.folder, pack::WantsMarker(source.fileName));
    compare.Past("bytes past the last entry", at);
}

}  // namespace karst::view
