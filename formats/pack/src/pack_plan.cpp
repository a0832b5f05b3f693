/*
 * Turns a pack's layout into a plan for extracting it, turns a queue of files into a plan for
 * building a pack, and words the errors for a pack that can't be read or a folder whose files are
 * not numbered in order. PlanExtraction reads the count and then each entry head through one
 * LayoutReader, so a damaged entry ends the plan while keeping the entries before it. EntryPath
 * and ExtractedListing name each planned entry by its position. PlanCreation places the records
 * one after another behind the header that BuildHeader makes. Describe and NotPackedByNumber turn
 * a Misnumbering into a message with a remedy.
 */
#include "karstkit/pack_plan.hpp"

#include <string>

#include "karstkit/text.hpp"

namespace karstkit::pack {

Error NotAValidPack(std::string_view shownName, const Error& reason) {
    // The view is copied into a std::string because %s needs a null-terminated string, and a
    // string_view need not end in one.
    const std::string name(shownName);
    return Error(ErrorKind::kMalformed, name, Sprintf("%s is not a valid pack: %s.\n", name.c_str(), reason.what()));
}

std::string ExtractionPlan::EntryPath(std::uint32_t number) const {
    // at() throws std::out_of_range for a number past the entries planned, which can be fewer than
    // count when the plan has stopped early.
    return folder + "\\" + NumberedName(number, entries.at(number).extension);
}

ExtractionPlan PlanExtraction(std::string_view packPath, std::uint64_t fileSize, const ReadAt& readAt) {
    // The name shown in messages defaults to the pack path itself.
    return PlanExtraction(packPath, fileSize, readAt, packPath);
}

ExtractionPlan PlanExtraction(std::string_view packPath, std::uint64_t fileSize, const ReadAt& readAt,
                              std::string_view shownName) {
    const auto notAPack = [shownName](const Error& reason) { return NotAValidPack(shownName, reason); };
    // Failures while reading the header go through notAPack, so they carry the shown name rather
    // than packPath.
    const LayoutReader reader = ReadOrRefuse([&]() { return LayoutReader(fileSize, readAt); }, notAPack);
    ExtractionPlan plan;
    plan.count = reader.Count();
    plan.headerLength = reader.HeaderLength();
    plan.folder = OutputFolderFor(packPath);
    plan.unfinishedPath = UnfinishedMarkerName(plan.folder);
    plan.markerPath = MarkerFileName(plan.folder);
    plan.writesMarker = WantsMarker(packPath);
    // A count equal to the limit is still planned; the note only warns that the archive may hold
    // more entries.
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
            // Only errors that describe the pack become the stop. Other errors, such as a read
            // callback's kCannotRead, propagate unchanged. Example: with count 2 and entry 1 past
            // the end of the file, entries holds one item and stop says why entry 1 was refused.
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
        // The name comes from the position i, as in EntryPath, so listing and extraction agree.
        // Each item is a file, never a folder.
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
    // Example with sizes {5, 0, 9}: the header is 20 bytes, so the records sit at 20, 41 (20+16+5)
    // and 57 (41+16+0), and the size is 57+16+9 = 82.
    std::uint64_t at = plan.header.size();
    for (const auto& file : files) {
        const auto size = static_cast<std::uint32_t>(file.size);
        plan.records.push_back({static_cast<std::uint32_t>(at), EntryRecord(size, packId, EntryTypeFor(file.relativePath))});
        at += kRecordSize + size;
    }
    plan.size = at;
    return plan;
}

MisnumberingText Describe(std::string_view folder, const Misnumbering& misnumbering) {
    const std::string base = std::string(folder) + "\\";
    const std::string file = base + misnumbering.file;
    const std::string other = base + misnumbering.other;
    const std::uint32_t number = misnumbering.number;
    switch (misnumbering.kind) {
        case Misnumbering::Kind::kClash:
            // A clash names the earlier file first, and the number both files claim.
            return {Sprintf("%s and %s both stand for entry %u", other.c_str(), file.c_str(), number),
                    "keep one of them"};
        case Misnumbering::Kind::kGap:
            // A gap names the folder rather than the file, because the missing entry has no file
            // of its own.
            return {Sprintf("%s holds no file for entry %u and %s would take its place", std::string(folder).c_str(),
                            number, file.c_str()),
                    Sprintf("put the file of entry %u back (%s, %s or %s)", number, NumberedName(number, "dds").c_str(),
                            NumberedName(number, "tga").c_str(), NumberedName(number, "bin").c_str())};
        case Misnumbering::Kind::kStray:
            return {Sprintf("%s stands for no entry number but would take entry %u from %s", file.c_str(), number,
                            other.c_str()),
                    "move it out of the folder, or rename it so that it begins with a letter"};
    }
    // This is reached only when kind holds none of the three enumerators; it yields an empty text
    // and remedy.
    return {};
}

Error NotPackedByNumber(std::string_view folder, std::string_view packName, const Misnumbering& misnumbering) {
    const MisnumberingText text = Describe(folder, misnumbering);
    // The error's path is the misnumbered file inside the folder, so the message points at the
    // file to move, rename or restore.
    return Error(ErrorKind::kMalformed, std::string(folder) + "\\" + misnumbering.file,
                 Sprintf("%s, so %s was not written; %s.\n", text.what.c_str(), std::string(packName).c_str(),
                         text.remedy.c_str()));
}

}  // namespace karstkit::pack
