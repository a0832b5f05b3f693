#pragma once

// What Packwright's two commands do, decided before anything is written: an extraction
// from the pack's path and bytes, a creation from the queued files and the pack id.
// Pure: Packwright does what a plan lists, and karst lists and checks packs from the
// same plans, so both refuse the same packs with the same words.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/pack_layout.hpp"
#include "karstkit/pack_queue.hpp"
#include "karstkit/read_at.hpp"

namespace karstkit::pack {

// The FileQueue's slots: a pack of exactly this many entries cannot have come from a
// creation whole, so its extraction ends with a notice.
inline constexpr std::uint32_t kEntryLimit = FileQueue::kSlots;

// What the marker file beside an unpacked folder holds.
inline constexpr std::array<std::uint8_t, 3> kMarkerContent{'y', 'z', '2'};

// "PACK is not a valid pack: REASON.\n", about the pack named `shownName`.
Error NotAValidPack(std::string_view shownName, const Error& reason);

// ---- Extraction ----

struct PlannedEntry {
    PackEntry entry;                                 // its record's offset and its data's size
    std::array<std::uint8_t, kRecordSize> record{};  // as the pack holds it (see kRecordFields)
    std::string_view extension;                      // "dds", "tga" or "bin", from the first four data bytes
};

struct ExtractionPlan {
    std::uint32_t count = 0;         // the entries the offset table lists
    std::uint32_t headerLength = 0;  // as the header states it; 0 for a pack without entries
    std::string folder;              // beside the pack: OutputFolderFor(packPath)
    std::string unfinishedPath;      // the sign of an extraction that began and has not finished
    std::string markerPath;          // FOLDER-yz2.txt
    bool writesMarker = false;       // the pack's own file name holds "yz2"
    // In table order: every entry, or, when `stop` is set, those before the damaged one.
    std::vector<PlannedEntry> entries;
    // The refusal of entry entries.size(), whose record or data lie outside the file:
    // Packwright writes the entries before it and then ends with it.
    std::optional<Error> stop;
    // "Entry limit #20000 reached. ...\n" for a pack of kEntryLimit entries, else "".
    std::string limitNote;

    // "FOLDER\NNNN.EXT": the file of entries[number].
    std::string EntryPath(std::uint32_t number) const;
};

// Reads the pack's header, offset table and, per entry, its record and first four data
// bytes through `readAt`. `packPath` decides every path (as Packwright is given it);
// refusals name the pack `shownName` (by default `packPath`). Throws NotAValidPack for
// a header or offset table that is not valid; an entry that is not valid becomes the
// plan's `stop`. An error that `readAt` throws passes through unchanged.
ExtractionPlan PlanExtraction(std::string_view packPath, std::uint64_t fileSize, const ReadAt& readAt);
ExtractionPlan PlanExtraction(std::string_view packPath, std::uint64_t fileSize, const ReadAt& readAt,
                              std::string_view shownName);

// The folder as a finished extraction leaves it when nothing else lies in it: one file
// per entry ("NNNN.EXT" and its data size), in table order.
std::vector<ListedEntry> ExtractedListing(const ExtractionPlan& plan);

// ---- Creation ----

struct PlannedRecord {
    std::uint32_t offset = 0;                       // where the record goes; its data follows it
    std::array<std::uint8_t, kRecordSize> bytes{};  // data size, reserved, pack id, type
};

struct CreationPlan {
    std::vector<std::uint8_t> header;    // pack id, entry count and offset table
    std::vector<PlannedRecord> records;  // one per queued file, in queue order
    std::uint64_t size = 0;              // of the whole pack
};

// The pack that creation writes from the queued files (their sizes as the scan found
// them; each one's type by its relative path) under `packId`: the entries one after
// another behind the table. Throws a reason when the pack would reach 4 GiB.
CreationPlan PlanCreation(std::uint32_t packId, std::span<const QueuedFile> files);

// A folder that creation refuses because a file of it would not be packed as the entry
// its name stands for, told with the files as "FOLDER\NAME": what would happen, and
// what to do about it. For a gap, "F holds no file for entry 2 and F\0003.dds would
// take its place" and "put the file of entry 2 back (0002.dds, 0002.tga or 0002.bin)".
struct MisnumberingText {
    std::string what;
    std::string remedy;
};
MisnumberingText Describe(std::string_view folder, const Misnumbering& misnumbering);

// Creation's refusal of such a folder: "WHAT, so PACK was not written; REMEDY.\n".
Error NotPackedByNumber(std::string_view folder, std::string_view packName, const Misnumbering& misnumbering);

}  // namespace karstkit::pack
