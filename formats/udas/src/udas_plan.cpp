/*
 * Turns a read layout into the files an extraction writes, with their paths, places and sizes and
 * the index text naming them, and turns a parsed index plus file sizes into a repack plan.
 * PlanExtraction checks the stem, reads the layout, then names each table member and the sound
 * block; PlanRepack checks the sizes against the index before the layout's PlanRepack builds the
 * head.
 */
#include "karstkit/udas_plan.hpp"

#include <optional>
#include <utility>

#include "karstkit/error.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"

namespace karstkit::udas {

namespace {

// The file of member `number` under the stem's folder, when its extension can name a
// file: nothing in it may change the path's meaning, nor make a name this host does
// not take as it reads.
std::optional<std::string> SafeMemberPath(std::string_view stem, std::size_t number, int digits,
                                          const ExtensionEntry& entry) {
    // Both checks must pass: the extension alone may hold no path-changing byte, and the whole
    // built path must still pass IsSafeRelativePath.
    const auto extension = ExtensionText(entry);
    if (!extension) return std::nullopt;
    std::string path = MemberPath(stem, number, digits, *extension);
    if (!IsSafeRelativePath(path)) return std::nullopt;
    return path;
}

}  // namespace

void RefuseUnusableStem(std::string_view archiveName, std::string_view stem) {
    if (IsUsableStem(stem)) return;
    const std::string name(archiveName);
    throw Error(ErrorKind::kUnsafeName, name,
                Sprintf("Unsafe archive name %s (no usable folder name before the first dot)", name.c_str()));
}

ExtractionPlan PlanExtraction(std::string_view archiveName, std::string_view stem, std::uint64_t fileSize,
                              const ReadAt& readAt) {
    RefuseUnusableStem(archiveName, stem);
    const std::string name(archiveName);

    ExtractionPlan plan;
    // A reader refusal comes out as the malformed-file message for this name, so a bad layout
    // stops the plan before any path is built.
    plan.layout = ReadOrMalformed("UDAS file", name, [&] { return ReadLayout(fileSize, readAt); });
    const Layout& layout = plan.layout;
    const std::size_t memberCount = layout.MemberCount();
    // Digits come from M, so the sound block's number M fits the same width: with 10 members the
    // files are _00 to _09 and the block is _10.
    const int digits = MemberNumberDigits(memberCount);

    // The reader has found the tables inside the file: M is bounded by its size.
    plan.members.reserve(memberCount + 1);
    for (std::size_t i = 0; i < memberCount; ++i) {
        auto path = SafeMemberPath(stem, i, digits, layout.extensions[i]);
        if (!path) {
            throw Error(ErrorKind::kUnsafeName, name,
                        Sprintf("Unsafe extension of member %zu in UDAS file %s", i, name.c_str()));
        }
        plan.members.push_back({std::move(*path), layout.MemberStart(i), layout.MemberSize(i), false});
    }
    // A zero sound block size means no block, so with a positive flag but no bytes after the last
    // member only table members are listed.
    if (layout.soundBlockSize != 0) {
        plan.members.push_back(
            {MemberPath(stem, memberCount, digits, "SND"), layout.SoundBlockStart(), layout.soundBlockSize, true});
    }

    plan.indexPath = std::string(stem) + ".idx";
    plan.markerPath = UnfinishedMarkerPath(plan.indexPath);
    std::vector<std::string> paths;
    paths.reserve(plan.members.size());
    for (const auto& member : plan.members) paths.push_back(member.path);
    plan.indexText = IndexText(layout.soundFlag, paths);
    return plan;
}

RepackPlan PlanRepack(const Index& index, std::string_view archiveName, std::span<const std::uint64_t> sizes) {
    if (sizes.size() != index.paths.size()) {
        throw Error(Sprintf("%zu sizes for %zu listed files", sizes.size(), index.paths.size()));
    }
    // An empty last file with a positive flag is refused because the written archive would read
    // back with no sound block; the suggested FileCount is one less than the listed files.
    if (index.soundFlag > 0 && !sizes.empty() && sizes.back() == 0) {
        const std::string& path = index.paths.back();
        const std::string archive(archiveName);
        throw Error(ErrorKind::kTooLarge, path,
                    Sprintf("Sound block file %s is empty, and an archive cannot hold an empty sound block, so %s was "
                            "not written; to drop the sound block, remove its File_ line and set SoundFlag = 0 and "
                            "FileCount = %zu in the index",
                            path.c_str(), archive.c_str(), sizes.size() - 1));
    }
    std::vector<FileToPack> files;
    files.reserve(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) files.push_back({sizes[i], ExtensionEntryForPath(index.paths[i])});
    return PlanRepack(index.soundFlag, files);
}

}  // namespace karstkit::udas
