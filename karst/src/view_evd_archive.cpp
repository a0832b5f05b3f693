// The view of EVD archives as the general edition (Karstvale_EVD_Archive_Tool) extracts and repacks them.

#include <map>

#include "karstkit/evd_archive_plan.hpp"
#include "karstkit/evd_layout.hpp"
#include "karstkit/paths.hpp"
#include "view_support.hpp"

namespace karstkit::view {

namespace {

// What the program's extraction writes, or its refusal.
evd_archive::ExtractionPlan Plan(const Source& source) {
    // Each call plans the archive again; ListGeneral and CheckGeneral each call it once.
    return evd_archive::PlanExtraction(source.Shown(), Stem(source.fileName), source.size, source.Reader());
}

}  // namespace

Listing ListGeneral(const Source& source) {
    Listing listing;
    listing.format = Format::GeneralEvd;
    listing.size = source.size;
    const auto plan = Plan(source);
    for (std::size_t i = 0; i < plan.members.size(); ++i) {
        Member member;
        member.position = i;
        member.offset = plan.members[i].offset;
        member.size = plan.members[i].size;
        // The listed name is the extracted path, while the tail flag is taken from the name in the
        // archive's layout.
        member.name = plan.members[i].path;
        member.tail = evd_archive::IsTailName(plan.layout.members[i].name);
        listing.members.push_back(std::move(member));
    }
    return listing;
}

void CheckGeneral(const Source& source, Comparison& compare, CheckResult& result) {
    const auto plan = Plan(source);
    const auto& members = plan.layout.members;
    const std::uint64_t headerLength = plan.layout.headerBlock.size();
    // The entry table follows the header block directly: three members end it at headerLength + 3
    // × kEntrySize.
    const std::uint64_t tableEnd = headerLength + evd::kEntrySize * members.size();

    // The repack reads the index that the extraction writes. When a path cannot come
    // back through it (a finding below), the repack of what the extraction meant is
    // compared. A path written twice holds the later member's bytes, for both.
    std::map<std::string, std::size_t> lastOf;
    // A later member overwrites an earlier one with the same path, so each path maps to its last
    // position.
    for (std::size_t i = 0; i < plan.members.size(); ++i) lastOf[plan.members[i].path] = i;
    std::vector<std::string> paths;
    std::vector<std::uint64_t> sizes, fileSizes;
    for (const auto& member : plan.members) {
        paths.push_back(member.path);
        sizes.push_back(member.size);
        // The repack reads the file on disk, which holds the last member's bytes, so fileSizes
        // takes that member's size, while `sizes` keeps each member's own size.
        fileSizes.push_back(plan.members[lastOf[member.path]].size);
    }
    const auto cannotRebuild = CannotRebuild(source, "EVD file %s cannot be repacked (%s)");
    // If the written index reads back, it is parsed, and a parse failure refuses the rebuild;
    // otherwise an index is assembled from the plan's own count, header path, padding and paths.
    const evd_archive::Index index =
        evd_archive::IndexReadsBack(plan)
            ? ReadOrRefuse([&] { return evd_archive::ParseIndex(plan.indexText); }, cannotRebuild)
            : evd_archive::Index{static_cast<std::uint32_t>(plan.layout.fileCount), plan.headerPath,
                                 plan.layout.headerPaddingSize, paths};
    const std::string rebuiltName = RepackedName(plan.indexPath, "evd");
    const auto repack = ReadOrRefuse(
        [&] { return evd_archive::PlanRepack(index, rebuiltName, headerLength, fileSizes); }, cannotRebuild);

    // The header and table are read in one piece, so `head` is indexed by absolute file offsets.
    const std::vector<std::uint8_t> headBytes = ReadRange(source, 0, tableEnd);
    const std::span<const std::uint8_t> head(headBytes);
    const std::span<const std::uint8_t> table(repack.table);
    std::vector<std::uint64_t> tableOffsets, dataOffsets;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::uint64_t at = headerLength + evd::kEntrySize * i;
        for (const auto& field : evd::kEntryFields) {
            // The repack's table starts at 0, while the source's entries start after the header
            // block, hence the two different offsets.
            compare.Bytes([&] { return MemberLabel(field.name, i, members[i].name); }, at + field.offset,
                          table.subspan(evd::kEntrySize * i + field.offset, field.length),
                          head.subspan(at + field.offset, field.length));
        }
        tableOffsets.push_back(at);
        dataOffsets.push_back(members[i].dataOffset);
    }
    // Whatever lies between the table's end and the repack's padding length is expected to be
    // zeros.
    compare.Zeros([] { return std::string("gap after the member table"); }, tableEnd, repack.padding);
    // Data is compared in the repack's placement order, from each member's offset in the archive
    // to the repack's offset, at the repack's size.
    for (const std::uint32_t position : repack.placement) {
        compare.Copy([&] { return MemberLabel("data", position, members[position].name); }, members[position].dataOffset,
                     repack.offsets[position], repack.sizes[position]);
    }
    // Paths are passed as both names and paths; two members count as the same when they have equal
    // sizes and equal bytes.
    CheckNamesCarry(compare, paths, paths, tableOffsets, dataOffsets, sizes, [&](std::size_t a, std::size_t b) {
        return sizes[a] == sizes[b] && SameBytes(source, plan.members[a].offset, plan.members[b].offset, sizes[a]);
    });
    CheckStemCarries(compare, Stem(source.fileName), source.size);
    result.rebuiltName = rebuiltName;
    compare.Past("bytes past the last member", repack.size);
}

}  // namespace karstkit::view
