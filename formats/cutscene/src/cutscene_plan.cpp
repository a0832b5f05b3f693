#include "karstkit/cutscene_plan.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "karstkit/error.hpp"
#include "karstkit/evd_extraction.hpp"
#include "karstkit/evd_layout.hpp"
#include "karstkit/text.hpp"

namespace karstkit::cutscene {

namespace {

std::vector<std::uint32_t> WriteOrder(std::span<const PlannedMember> members, std::span<const std::uint32_t> placement) {
    // The last table position of each path; only exact repeats are left to find here,
    // as paths that would be one file otherwise were refused.
    std::unordered_map<std::string_view, std::uint32_t> last;
    last.reserve(members.size());
    for (std::uint32_t i = 0; i < members.size(); ++i) last.insert_or_assign(members[i].path, i);
    std::vector<std::uint32_t> order;
    order.reserve(last.size());
    for (const std::uint32_t position : placement) {
        if (last.find(members[position].path)->second == position) order.push_back(position);
    }
    return order;
}

}  // namespace

ExtractionPlan PlanExtraction(const std::string& archiveName, std::string_view stem, std::uint64_t fileSize,
                              const ReadAt& readAt, NameCase rule) {
    if (stem.empty()) {
        throw Error(ErrorKind::kUnsafeName, archiveName,
                    Sprintf("EVD file %s has no name before its first '.'", archiveName.c_str()));
    }
    ExtractionPlan plan;
    plan.archiveName = archiveName;
    plan.layout = ReadOrMalformed("EVD file", archiveName, [&]() { return ReadLayout(fileSize, readAt); });
    const auto& members = plan.layout.members;

    // Every texture list is checked before anything is written, and only its head and
    // tables are kept (its fill is written as zeros).
    plan.members.resize(members.size());
    for (const std::uint32_t position : plan.layout.placement) {
        const auto& member = members[position];
        PlannedMember& planned = plan.members[position];
        planned.offset = member.dataOffset;
        planned.size = member.length;
        planned.copied = member.length;
        planned.textureList = IsTplName(member.name);
        if (planned.textureList) {
            const TplTables tables =
                ReadOrMalformed("EVD file", archiveName, [&]() { return ReadTplTables(member, readAt); });
            planned.copied = static_cast<std::uint32_t>(tables.bytes.size());
        }
    }

    std::vector<std::string> names;
    names.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        plan.members[i].path = MemberPathText(stem, members[i].name);
        if (!IsSafeRelativePath(plan.members[i].path)) throw evd::UnsafeMemberName(archiveName, members[i].name);
        names.push_back(members[i].name);
    }
    if (auto refusal = evd::CollisionRefusal(archiveName, stem, names, rule)) throw *refusal;
    plan.writeOrder = WriteOrder(plan.members, plan.layout.placement);

    plan.indexPath = evd::IndexFilePath(stem);
    plan.markerPath = UnfinishedMarkerPath(plan.indexPath);
    plan.headerPath = evd::HeaderFilePath(stem);
    // Members name the folder too (and were refused first); an archive without any is
    // refused here, and so is a stem that would put the folder inside another.
    if (!IsUsableStem(stem)) throw evd::NoSafeFolderName(archiveName);
    plan.index = IndexOf(plan.layout, plan.headerPath);
    plan.indexText = IndexText(plan.layout, plan.headerPath);
    return plan;
}

namespace {

// True when reading an archive whose members of `sizes` bytes lie at `offsets` (and
// which ends with the last of them) gives every member its own length.
bool ReadsBackAsLaidOut(std::span<const std::uint32_t> offsets, std::span<const evd::EvdWriteEntry> entries,
                        std::uint64_t fileEnd) {
    const std::vector<std::uint32_t> order = PlacementOrder(offsets);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint64_t end = k + 1 < order.size() ? offsets[order[k + 1]] : fileEnd;
        if (end - offsets[order[k]] != entries[order[k]].size) return false;
    }
    return true;
}

void RefuseTextureLists(const Index& index, std::string_view archiveName, std::span<const RepackMember> members) {
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!IsTplName(index.lines[i].name)) continue;
        const RepackMember& member = members[i];
        if (const auto problem = TextureListFileProblem(member.size, member.read)) {
            const std::string archive(archiveName);
            throw Error(ErrorKind::kTooLarge, member.path,
                        Sprintf("Texture list %s %s, so %s was not written; %s", member.path.c_str(), problem->what.c_str(),
                                archive.c_str(), problem->advice.c_str()));
        }
    }
}

}  // namespace

RepackPlan PlanRepack(const Index& index, std::string_view archiveName, std::uint64_t headerSize,
                      std::span<const RepackMember> members) {
    if (members.size() != index.lines.size()) throw Error("the member files do not match the index lines");
    RefuseTextureLists(index, archiveName, members);
    std::vector<evd::EvdWriteEntry> entries;
    entries.reserve(index.lines.size());
    std::uint64_t dataSize = 0;
    for (std::size_t i = 0; i < index.lines.size(); ++i) {
        entries.push_back(
            {MemberNameField(index.lines[i].name, index.lines[i].nameTailByte), evd::DataSizeFor(members[i].size)});
        dataSize += members[i].size;
    }
    RepackPlan plan;
    plan.placement = index.Placement();
    plan.padding = index.headerPaddingSize;
    const std::uint64_t dataStart = headerSize + evd::kEntrySize * entries.size() + plan.padding;
    plan.offsets = evd::AssignOffsets(entries, plan.placement, dataStart);
    if (!ReadsBackAsLaidOut(plan.offsets, entries, dataStart + dataSize)) {
        // The members with bytes keep their order; the empty ones follow them all.
        std::stable_partition(plan.placement.begin(), plan.placement.end(),
                              [&](std::uint32_t position) { return entries[position].size != 0; });
        plan.offsets = evd::AssignOffsets(entries, plan.placement, dataStart);
    }
    // The padding is left out: its size comes from the index alone, so it is written as it goes.
    plan.table = evd::BuildEvdHead({}, entries, plan.offsets, 0);
    plan.size = dataStart + dataSize;
    return plan;
}

}  // namespace karstkit::cutscene
