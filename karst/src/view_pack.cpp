// The view of texture packs, as Packwright extracts them and creates them again.

#include <charconv>
#include <string>

#include "karstkit/le.hpp"
#include "karstkit/pack_plan.hpp"
#include "karstkit/pack_queue.hpp"
#include "karstkit/paths.hpp"
#include "view_support.hpp"

namespace karstkit::view {

namespace {

// What Packwright's extraction would write. A pack that it refuses part-way, after
// the entries before a damaged one, is refused whole here.
pack::ExtractionPlan PlanOf(const Source& source) {
    pack::ExtractionPlan plan = pack::PlanExtraction(source.fileName, source.size, source.Reader(), source.Shown());
    // A stop that the extraction records is thrown, so the entries read before it are not listed
    // either.
    if (plan.stop) throw *plan.stop;
    return plan;
}

std::span<const std::uint8_t> FieldOf(std::span<const std::uint8_t> bytes, const pack::Field& field) {
    // The field is expected to lie inside `bytes`; subspan does not shorten a field that runs past
    // the end.
    return bytes.subspan(field.offset, field.length);
}

}  // namespace

Listing ListPack(const Source& source) {
    Listing listing;
    listing.format = Format::Pack;
    listing.size = source.size;
    const pack::ExtractionPlan plan = PlanOf(source);
    for (std::uint32_t i = 0; i < plan.entries.size(); ++i) {
        const pack::PackEntry& entry = plan.entries[i].entry;
        Member member;
        member.position = i;
        member.offset = entry.DataOffset();
        member.size = entry.size;
        member.name = plan.EntryPath(i);
        // The type is the 32-bit little-endian value at the type field's offset in the entry's
        // record.
        member.type = GetLe32(plan.entries[i].record, pack::kTypeField.offset);
        listing.members.push_back(std::move(member));
    }
    return listing;
}

void CheckPack(const Source& source, Comparison& compare, CheckResult& result) {
    const pack::ExtractionPlan plan = PlanOf(source);
    // Set before the early returns, so a pack that cannot be created again still names the file it
    // would become.
    result.rebuiltName = pack::PackFileName(plan.folder, plan.writesMarker);
    if (plan.entries.empty()) {
        // Packwright -x makes the folder with the first entry's file.
        compare.Add(std::string(pack::kCountField.name) + ": Packwright -x makes no folder " + plan.folder +
                        " for a pack without entries, so -c has no folder to create it from",
                    0, source.size, source.size);
        return;
    }
    // The pack is created again from the folder the extraction makes, and takes its id
    // from that folder's name.
    const std::string_view folderName = LastComponent(plan.folder);
    // Only the folder's last path component is used for the pack id.
    const auto packId = pack::PackIdFromName(folderName);
    if (!packId) {
        compare.Add(std::string(pack::kPackIdField.name) + ": the folder name " + std::string(folderName) +
                        " does not begin with eight hexadecimal digits, so no pack can be created from it",
                    0, source.size, source.size);
        return;
    }
    pack::FileQueue queue;
    // A true return from AddListing is reported as too many files for creation to take from one
    // folder.
    if (queue.AddListing(pack::ExtractedListing(plan))) {
        compare.Add(std::string(pack::kCountField.name) + ": creation takes at most " +
                        std::to_string(pack::kEntryLimit - 1) + " files from a folder, so no pack can be created from the " +
                        std::to_string(plan.count) + " files of this one",
                    0, source.size, source.size);
        return;
    }
    const std::vector<pack::QueuedFile>& files = queue.Files();
    const pack::CreationPlan creation = ReadOrRefuse([&] { return pack::PlanCreation(*packId, files); },
                                                     CannotRebuild(source, "%s cannot be created again (%s)"));
    const std::span<const std::uint8_t> expected(creation.header);
    const std::vector<std::uint8_t> header = ReadRange(source, 0, expected.size());
    for (pack::Field field : pack::kHeaderFields) {
        // `field` is a copy, so kHeaderFields is unchanged; ten entries widen the offset table to
        // 40 bytes.
        if (field.offset == pack::kOffsetTableField.offset) field.length *= plan.count;  // 4 bytes an entry
        compare.Bytes([&] { return std::string(field.name); }, field.offset, FieldOf(expected, field),
                      FieldOf(header, field));
    }
    // Creation takes the files in FileQueue order; each one is the entry its number names.
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::string& path = files[k].relativePath;
        std::uint32_t i = 0;
        // from_chars reads the leading digits and stops at the first non-digit, so "0003.dds"
        // gives entry 3; a path without leading digits leaves i at 0.
        std::from_chars(path.data(), path.data() + path.size(), i);
        // at() throws if the number is beyond the plan's entries.
        const pack::PlannedEntry& planned = plan.entries.at(i);
        const pack::PackEntry& entry = planned.entry;
        const pack::PlannedRecord& record = creation.records[k];
        const auto label = [&](std::string_view what) {
            return std::string(what) + " of entry " + std::to_string(i) + " (" + plan.EntryPath(i) + ")";
        };
        // A record at the same offset is compared field by field; one that creation moves is
        // compared as a copy of its record and data together.
        if (record.offset == entry.offset) {
            for (const pack::Field& field : pack::kRecordFields) {
                compare.Bytes([&] { return label(field.name); }, entry.offset + field.offset,
                              FieldOf(record.bytes, field), FieldOf(planned.record, field));
            }
        } else {
            compare.Copy([&] { return label("record and data"); }, entry.offset, record.offset,
                         pack::kRecordSize + std::uint64_t{entry.size});
        }
    }
    // Any source bytes past the created pack's size are reported.
    compare.Past("bytes past the last entry", creation.size);
}

}  // namespace karstkit::view
