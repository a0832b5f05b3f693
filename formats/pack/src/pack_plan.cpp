#include "karst/pack_plan.hpp"

#include <string>

#include "karst/text.hpp"

namespace karst::pack {

Error NotAValidPack(std::string_view shownName, const Error& reason) {
    const std::string name(shownName);
    return Error(ErrorKind::kMalformed, name, Sprintf("%s is not a valid pack: %s.\n", name.c_str(), reason.what()));
}

std::string ExtractionPlan::EntryPath(std::uint32_t number) const {
    return folder + "\\" + NumberedName(number, entries.at(number).extension);
}

ExtractionPlan PlanExtraction(std::string_view packPath, std::uint64_t fileSize, const ReadAt& readAt) {
    return PlanExtraction(packPath, fileSize, readAt, packPath);
}

ExtractionPlan PlanExtraction(std::string_view packPath, std::uint64_t fileSize, const ReadAt& readAt,
                              std::string_view shownName) {
    const auto notAPack = [shownName](const Error& reason) { return NotAValidPack(shownName, reason); };
    const PackReader reader = ReadOrRefuse([&]() { return PackReader(fileSize, readAt); }, notAPack);
    ExtractionPlan plan;
    plan.count = reader.Count();
    plan.headerLength = reader.HeaderLength();
    plan.folder = OutputFolderFor(packPath);
    plan.unfinishedPath = UnfinishedMarkerName(plan.folder);
    plan.markerPath = MarkerFileName(plan.folder);
    plan.writesMarker = WantsMarker(packPath);
    if (plan.count == kEntryLimit) {
        plan.limitNote = Sprintf("Entry limit #%i reached. There's probably unextracted files from the archive.\n",
                                 static_cast<int>(kEntryLimit));
    }
    // Grown entry by entry: a count that the file holds is no promise of as many entries.
    for (std::uint32_t i = 0; i < plan.count; ++i) {
        try {
            const EntryHead head = reader.Head(i);
            plan.entries.push_back({head.entry, head.record, ExtensionFor(head.First())});
        } catch (const Error& error) {
            if (!error.IsReason()) throw;
            plan.stop = notAPack(error);
            break;
        }
    }
    return plan;
}

std::vector<ListedEntry> ExtractedListing(const ExtractionPlan& plan) {
    std::vector<ListedEntry> listing;
    listing.reserve(plan.entries.size());
    for (std::uint32_t i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry& planned = plan.entries[i];
        listing.push_back({NumberedName(i, planned.extension), false, planned.entry.size});
    }
    return listing;
}

CreationPlan PlanCreation(std::uint32_t packId, std::span<const QueuedFile> files) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(files.size());
    for (const auto& file : files) sizes.push_back(file.size);
    CreationPlan plan;
    plan.header = BuildHeader(packId, sizes);  // checks that every size and offset fits 32 bits
    plan.records.reserve(files.size());
    std::uint64_t at = plan.header.size();
    for (const auto& file : files) {
        const auto size = static_cast<std::uint32_t>(file.size);
        plan.records.push_back({static_cast<std::uint32_t>(at), EntryRecord(size, packId, EntryTypeFor(file.relativePath))});
        at += kRecordSize + size;
    }
    plan.size = at;
    return plan;
}

}  // namespace karst::pack
