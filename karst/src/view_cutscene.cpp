// The view of cutscene archives (.evd), as Karstvale_EVD_Tool extracts and repacks them:
// the program's own extraction plan, and the repack of the files it writes.

#include <algorithm>
#include <map>
#include <optional>

#include "karstkit/cutscene_plan.hpp"
#include "karstkit/evd_layout.hpp"
#include "karstkit/paths.hpp"
#include "view_support.hpp"

namespace karstkit::view {

namespace {

// The extraction the cutscene tool would do, refused as it refuses it.
cutscene::ExtractionPlan PlanOf(const Source& source) {
    return cutscene::PlanExtraction(source.Shown(), Stem(source.fileName), source.size, source.Reader());
}

// The index as the repack reads it back. A name with a blank does not come back
// (CheckNamesCarry and CheckStemCarries tell): the rest is compared as if it did.
cutscene::Index ReadBack(const cutscene::ExtractionPlan& plan) {
    std::optional<cutscene::Index> index;
    try {
        index = cutscene::ParseIndex(plan.indexText);
    } catch (const Error& error) {
        if (!error.IsReason()) throw;
    }
    const auto sameName = [](const cutscene::IndexLine& a, const cutscene::IndexLine& b) { return a.name == b.name; };
    if (index && std::equal(index->lines.begin(), index->lines.end(), plan.index.lines.begin(),
                            plan.index.lines.end(), sameName)) {
        return *index;
    }
    return plan.index;
}

// The bytes of the file that the extraction writes for `member`: its bytes in the
// archive, then its zero fill.
ReadAt FileReader(const Source& source, const cutscene::PlannedMember& member) {
    return [&source, member](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        if (offset > member.size || bytes.size() > member.size - offset) throw CannotRead(source);
        const std::uint64_t copied = offset < member.copied ? std::min<std::uint64_t>(bytes.size(), member.copied - offset) : 0;
        if (copied > 0) source.Reader()(member.offset + offset, bytes.first(static_cast<std::size_t>(copied)));
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(copied), bytes.end(), std::uint8_t{0});
    };
}

}  // namespace

Listing ListCutscene(const Source& source) {
    Listing listing;
    listing.format = Format::Cutscene;
    listing.size = source.size;
    const cutscene::ExtractionPlan plan = PlanOf(source);
    const auto& members = plan.layout.members;
    for (std::size_t i = 0; i < members.size(); ++i) {
        Member member;
        member.position = i;
        member.offset = plan.members[i].offset;
        member.size = plan.members[i].size;
        member.name = members[i].name;
        member.placementIndex = plan.layout.placement[i];
        member.tailByte = members[i].nameTailByte;
        listing.members.push_back(std::move(member));
    }
    return listing;
}

void CheckCutscene(const Source& source, Comparison& compare, CheckResult& result) {
    const cutscene::ExtractionPlan plan = PlanOf(source);
    const auto& layout = plan.layout;
    const std::string stem = Stem(source.fileName);

    // What the repack writes from the files the extraction leaves: a path written twice
    // holds the later member's bytes.
    std::map<std::string, std::uint32_t> lastOf;
    for (std::uint32_t i = 0; i < plan.members.size(); ++i) lastOf[plan.members[i].path] = i;
    std::vector<cutscene::RepackMember> files;
    for (const auto& member : plan.members) {
        const cutscene::PlannedMember& file = plan.members[lastOf[member.path]];
        files.push_back({file.path, file.size, FileReader(source, file)});
    }
    const cutscene::RepackPlan repack = ReadOrRefuse(
        [&] { return cutscene::PlanRepack(ReadBack(plan), stem + ".evd", layout.headerBlock.size(), files); },
        CannotRebuild(source, "EVD file %s cannot be repacked (%s)"));

    const std::uint64_t tableLength = evd::kEntrySize * layout.members.size();
    const std::uint64_t tableEnd = layout.headerLength + tableLength;
    const std::vector<std::uint8_t> tableBytes = ReadRange(source, layout.headerLength, tableLength);
    std::vector<std::uint64_t> tableOffsets, dataOffsets, extents;
    std::vector<std::string> names, paths;
    for (std::size_t i = 0; i < layout.members.size(); ++i) {
        const std::string& name = layout.members[i].name;
        const std::size_t entry = evd::kEntrySize * i;
        for (const evd::Field& field : evd::kEntryFields) {
            compare.Bytes([&] { return MemberLabel(field.name, i, name); }, layout.headerLength + entry + field.offset,
                          std::span(repack.table).subspan(entry + field.offset, field.length),
                          std::span(tableBytes).subspan(entry + field.offset, field.length));
        }
        tableOffsets.push_back(layout.headerLength + entry);
        dataOffsets.push_back(plan.members[i].offset);
        extents.push_back(plan.members[i].size);
        names.push_back(name);
        paths.push_back(plan.members[i].path);
    }
    compare.Zeros([] { return std::string("gap after the member table"); }, tableEnd, repack.padding);
    for (std::size_t i = 0; i < plan.members.size(); ++i) {
        const auto& member = plan.members[i];
        if (!member.textureList) continue;
        compare.Zeros([&] { return MemberLabel("texture-list fill", i, layout.members[i].name); },
                      std::uint64_t{member.offset} + member.copied, member.ZeroFill());
    }
    for (const std::uint32_t position : repack.placement) {
        const auto& member = plan.members[position];
        compare.Copy([&] { return MemberLabel("data", position, layout.members[position].name); }, member.offset,
                     repack.offsets[position], member.size);
    }
    // A texture list's file is its head and tables, then zeros: two files of one name
    // are the same when those are.
    CheckNamesCarry(compare, names, paths, tableOffsets, dataOffsets, extents, [&](std::size_t a, std::size_t b) {
        const cutscene::PlannedMember& first = plan.members[a];
        const cutscene::PlannedMember& second = plan.members[b];
        return first.size == second.size && first.copied == second.copied &&
               SameBytes(source, first.offset, second.offset, first.copied);
    });
    CheckStemCarries(compare, stem, source.size);
    result.rebuiltName = stem + ".evd";
    compare.Past("bytes past the last member", repack.size);
}

}  // namespace karstkit::view
