#pragma once

// What an extraction of the general edition will write and refuse, and what its repack
// writes, decided before anything is written: the program writes what the plans list,
// and karst lists and checks archives by the same plans. Pure, as the rest of the
// format code: the archive comes in through a ReadAt, sizes and text come in as
// values.
//
// Every refusal is a karstkit::Error with the message body the user sees (each program
// adds its own lead), its kind and its subject; an error that the ReadAt throws passes
// through unchanged.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/evd_archive_index.hpp"
#include "karstkit/evd_archive_layout.hpp"
#include "karstkit/read_at.hpp"

namespace karstkit::evd_archive {

// ---- Extraction ----

// One member file: where it goes and which bytes of the archive it gets.
struct PlannedMember {
    std::string path;  // the stem, '\' and the member name with '\' between folders (MemberPath)
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

struct ExtractionPlan {
    Layout layout;
    std::string indexPath;   // "st01.idx", beside the archive
    std::string markerPath;  // ".st01.idx.unfinished", beside the index (UnfinishedMarkerPath)
    std::string headerPath;  // "st01\st01.hdr"
    // Table order, which is the order in which they are written. Two members of one
    // path, byte for byte, are one file written twice: the later bytes stay.
    std::vector<PlannedMember> members;
    std::string indexText;  // the index file's text, written with the host's line ends
};

// What the program prints between the reads, so that its console shows each step as
// it is done.
struct ExtractionHooks {
    // The header block and the table fit the file; the table has not been read yet.
    std::function<void()> headerChecked;
    // The table has been read and every member's length derived; no name has been
    // checked yet.
    std::function<void(const Layout&)> tableRead;
};

// Refuses an archive whose stem cannot name the member folder, one folder beside the
// archive (no '\' or '/' in it, and paths.hpp's rules): kind kUnsafeName, "No safe
// folder name for EVD file NAME". PlanExtraction begins with it; it needs nothing of
// the archive, so the program asks it before it opens the archive.
void RefuseUnusableStem(std::string_view archiveName, std::string_view stem);

// The extraction of the EVD file `archiveName` (as messages name it), of stem `stem`
// (Stem: the file name up to its first '.'), `fileSize` bytes read through `readAt`.
// Refuses, in this order:
//   - a stem that cannot name a folder (RefuseUnusableStem);
//   - a malformed archive: "Malformed EVD file NAME (reason)", kind kMalformed (the
//     layout reader's reasons, ReadLayout);
//   - the first member, in table order, whose name is not a safe relative path
//     (evd::UnsafeMemberName);
//   - two of the extraction's files that would be one, or one a folder of the other,
//     compared as the host compares names (evd::CollisionRefusal).
// Reads the first 80 bytes and the header block with the table, nothing else.
ExtractionPlan PlanExtraction(std::string_view archiveName, std::string_view stem, std::uint64_t fileSize,
                              const ReadAt& readAt, const ExtractionHooks& hooks = {});

// True when ParseIndex reads the plan's index text back to the plan's own header path
// and member paths (and so the repack each member's name, with '/' for every '\'): it
// does not when the stem or a member name holds white space, as the index takes each
// path as one word.
bool IndexReadsBack(const ExtractionPlan& plan);

// ---- Repack ----

// What the repack writes after the header file's bytes: the member table, the padding and
// the members' bytes in data order.
struct RepackPlan {
    std::vector<std::uint8_t> table;       // 64 bytes per member, in index order (evd::kEntryFields)
    std::uint64_t padding = 0;             // zero bytes after the table: HeaderPaddingSize
    std::vector<std::uint32_t> placement;  // table positions in data order (RepackPlacement)
    std::vector<std::uint32_t> offsets;    // DataOffset by table position
    std::vector<std::uint32_t> sizes;      // DataSize by table position: the member file's size
    std::uint64_t dataStart = 0;           // the header, the table and the padding
    std::uint64_t size = 0;                // the whole archive
};

// The repack of `index` into the archive `archiveName`, whose header file holds
// `headerSize` bytes and whose member files, in index order, `memberSizes` bytes (one
// size per member path). The data go as RepackPlacement puts them, so that extracting
// the archive gives each member file back as it is, with one exception that reading
// cannot tell apart otherwise: when the last ordinary member of the index is empty and
// no tail member stands before it, its length is read up to the next larger offset,
// which is where a tail member's data go. Then, when every ordinary member is empty,
// the tail members' data go first and the ordinary members follow them all, at the end
// of the file; when another ordinary member holds bytes, no layout gives both back, and
// the repack is refused (kind kTooLarge, "Member file PATH is empty and is the last
// member of the index that is not a BIN, TPL or EFF member, with none of those before
// it: an extraction would give it their data, so ARCHIVE was not written; move its
// File_ line below the line of a BIN, TPL or EFF member").
// Refuses with a reason an archive that would not fit in 32-bit offsets ("the archive
// would be larger than 4 GiB") and member paths that give no name field
// (MemberNameField).
RepackPlan PlanRepack(const Index& index, std::string_view archiveName, std::uint64_t headerSize,
                      std::span<const std::uint64_t> memberSizes);

}  // namespace karstkit::evd_archive
