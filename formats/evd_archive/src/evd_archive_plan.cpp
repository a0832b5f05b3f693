/*
 * Decides what an extraction writes and what a repack writes, before any file is touched.
 * PlanExtraction refuses in a fixed order: stem, malformed layout (through ReadOrMalformed), then
 * the first unsafe member name, then colliding paths. It calls the hooks between reads, and only
 * then builds the paths and index text. PlanRepack reverses this. It turns each path into a name
 * field and each size into a DataSize, picks the data order through ReadablePlacement, then lets
 * evd::AssignOffsets and evd::BuildEvdHead produce offsets and the table.
 */
#include "karstkit/evd_archive_plan.hpp"

#include <algorithm>

#include "karstkit/error.hpp"
#include "karstkit/evd_extraction.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"

namespace karstkit::evd_archive {

void RefuseUnusableStem(std::string_view archiveName, std::string_view stem) {
    if (IsUsableStem(stem)) return;
    throw evd::NoSafeFolderName(std::string(archiveName));
}

ExtractionPlan PlanExtraction(std::string_view archiveName, std::string_view stem, std::uint64_t fileSize,
                              const ReadAt& readAt, const ExtractionHooks& hooks) {
    RefuseUnusableStem(archiveName, stem);
    const std::string name(archiveName);
    ExtractionPlan plan;
    plan.layout = ReadOrMalformed("EVD file", name, [&] { return ReadLayout(fileSize, readAt, hooks.headerChecked); });
    // The hook sees the derived lengths before any name is checked, so a later refusal still
    // follows printed table output.
    if (hooks.tableRead) hooks.tableRead(plan.layout);

    std::vector<std::string> memberNames;
    memberNames.reserve(plan.layout.members.size());
    for (const auto& member : plan.layout.members) {
        if (!IsSafeRelativePath(member.name)) throw evd::UnsafeMemberName(archiveName, member.name);
        memberNames.push_back(member.name);
    }
    // Collisions are checked only after every name has passed the safety check, using the host's
    // case rules.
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
    // ParseIndex reads each path with Word, so a path holding white space would split and not read
    // back.
    return IsScanWord(plan.headerPath) && std::all_of(plan.members.begin(), plan.members.end(), [](const auto& member) {
               return IsScanWord(member.path);
           });
}

namespace {

// Where the data of the members go: RepackPlacement's order, unless the last ordinary
// member is empty with no tail member before it (see PlanRepack).
std::vector<std::uint32_t> ReadablePlacement(const Index& index, std::string_view archiveName,
                                             std::span<const std::uint32_t> sizes) {
    std::vector<std::uint32_t> placement = RepackPlacement(index.memberPaths);
    const auto& paths = index.memberPaths;
    const auto lastOrdinary =
        std::find_if(paths.rbegin(), paths.rend(), [](const std::string& path) { return !IsTailName(path); });
    if (lastOrdinary == paths.rend()) return placement;
    // Converts the reverse iterator into a forward index. With three paths and the last ordinary
    // member at position 1, rend - it is 2, giving 1.
    const auto last = static_cast<std::size_t>(paths.rend() - lastOrdinary - 1);
    bool tailBefore = false;
    bool tailData = false;
    bool ordinaryData = false;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const bool tail = IsTailName(paths[i]);
        if (tail && i < last) tailBefore = true;
        if (sizes[i] != 0) (tail ? tailData : ordinaryData) = true;
    }
    // The order stands when the member has bytes, or a tail member before it bounds it at the
    // first tail offset. It also stands when the tail data are empty, since then nothing larger
    // than its offset holds data.
    if (sizes[last] != 0 || tailBefore || !tailData) return placement;
    if (ordinaryData) {
        const std::string& path = paths[last];
        const std::string archive(archiveName);
        throw Error(ErrorKind::kTooLarge, path,
                    Sprintf("Member file %s is empty and is the last member of the index that is not a BIN, TPL or EFF "
                            "member, with none of those before it: an extraction would give it their data, so %s was "
                            "not written; move its File_ line below the line of a BIN, TPL or EFF member",
                            path.c_str(), archive.c_str()));
    }
    // Every ordinary member is empty: after the tail data, where no data begin.
    std::stable_partition(placement.begin(), placement.end(),
                          [&](std::uint32_t position) { return IsTailName(paths[position]); });
    return placement;
}

}  // namespace

RepackPlan PlanRepack(const Index& index, std::string_view archiveName, std::uint64_t headerSize,
                      std::span<const std::uint64_t> memberSizes) {
    const std::size_t count = index.memberPaths.size();
    // One size per path, in index order; they are indexed by the same position below.
    if (memberSizes.size() != count) throw Error("the member sizes do not match the index");
    RepackPlan plan;
    std::vector<evd::EvdWriteEntry> entries;
    entries.reserve(count);
    plan.sizes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        plan.sizes.push_back(evd::DataSizeFor(memberSizes[i]));
        entries.push_back({MemberNameField(index.memberPaths[i]), plan.sizes.back()});
    }
    // ParseIndex refuses a negative padding; one that came another way is too large.
    plan.padding = static_cast<std::uint64_t>(index.headerPaddingSize);
    plan.placement = ReadablePlacement(index, archiveName, plan.sizes);
    // Each table entry takes evd::kEntrySize bytes. For an 80-byte header, 3 members and padding
    // 16, with 64-byte entries, that is 80+192+16 = 288.
    plan.dataStart = headerSize + evd::kEntrySize * count + plan.padding;
    plan.offsets = evd::AssignOffsets(entries, plan.placement, plan.dataStart);
    // The table alone: the header is the header file's bytes and the padding is zeros, so
    // nothing here grows with the sizes an index names.
    plan.table = evd::BuildEvdHead({}, entries, plan.offsets, 0);
    // The whole archive is the data start plus every member's DataSize, in whatever order the data
    // are placed.
    plan.size = plan.dataStart;
    for (const std::uint32_t size : plan.sizes) plan.size += size;
    return plan;
}

}  // namespace karstkit::evd_archive
