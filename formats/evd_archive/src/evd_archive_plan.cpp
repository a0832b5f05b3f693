#include "karst/evd_archive_plan.hpp"

#include <algorithm>

#include "karst/error.hpp"
#include "karst/evd_extraction.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"

namespace karst::evd_archive {

void CheckStem(std::string_view archiveName, std::string_view stem) {
    // One folder beside the archive: a '\' in a POSIX file name would make it a folder
    // inside another, the index would go there too, and no repack would find it.
    if (IsSafeRelativePath(stem) && stem.find_first_of("\\/") == std::string_view::npos) return;
    throw evd::NoSafeFolderName(std::string(archiveName));
}

ExtractionPlan PlanExtraction(std::string_view archiveName, std::string_view stem, std::uint64_t fileSize,
                              const ReadAt& readAt, const ExtractionHooks& hooks) {
    CheckStem(archiveName, stem);
    const std::string name(archiveName);
    ExtractionPlan plan;
    plan.layout = ReadOrMalformed("EVD file", name, [&] { return ReadLayout(fileSize, readAt, hooks.headerChecked); });
    if (hooks.tableRead) hooks.tableRead(plan.layout);

    std::vector<std::string> memberNames;
    memberNames.reserve(plan.layout.members.size());
    for (const auto& member : plan.layout.members) {
        if (!IsSafeRelativePath(member.name)) throw evd::UnsafeMemberName(archiveName, member.name);
        memberNames.push_back(member.name);
    }
    if (auto refusal = evd::CollisionRefusal(name, stem, memberNames, HostNameCase())) throw *refusal;

    plan.indexPath = std::string(stem) + ".idx";
    plan.markerPath = UnfinishedMarkerPath(plan.indexPath);
    plan.headerPath = evd::HeaderFilePath(stem);
    plan.members.reserve(plan.layout.members.size());
    for (const auto& member : plan.layout.members) {
        plan.members.push_back({MemberPath(stem, member.name), member.dataOffset, member.length});
    }
    plan.indexText = IndexText(plan.layout, stem);
    return plan;
}

bool IndexReadsBack(const ExtractionPlan& plan) {
    return IsScanWord(plan.headerPath) && std::all_of(plan.members.begin(), plan.members.end(), [](const auto& member) {
               return IsScanWord(member.path);
           });
}

RepackPlan PlanRepack(const Index& index, std::uint64_t headerSize, std::span<const std::uint64_t> memberSizes) {
    const std::size_t count = index.memberPaths.size();
    if (memberSizes.size() != count) throw Error("the member sizes do not match the index");
    RepackPlan plan;
    std::vector<evd::EvdWriteEntry> entries;
    entries.reserve(count);
    plan.sizes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        plan.sizes.push_back(evd::DataSizeFor(memberSizes[i]));
        entries.push_back({MemberNameField(index.memberPaths[i]), plan.sizes.back()});
    }
    // ParseIndex refuses a negative gap; one that came another way is too large.
    plan.padding = static_cast<std::uint64_t>(index.headerPaddingSize);
    plan.placement = RepackPlacement(index.memberPaths);
    plan.dataStart = headerSize + evd::kEntrySize * count + plan.padding;
    plan.offsets = evd::AssignOffsets(entries, plan.placement, plan.dataStart);
    // The table alone: the header is the header file's bytes and the gap is zeros, so
    // nothing here grows with the sizes an index names.
    plan.table = evd::BuildEvdHead({}, entries, plan.offsets, 0);
    plan.size = plan.dataStart;
    for (const std::uint32_t size : plan.sizes) plan.size += size;
    return plan;
}

}  // namespace karst::evd_archive
