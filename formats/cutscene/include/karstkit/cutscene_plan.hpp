#pragma once

// What extracting a cutscene archive writes, and what repacking its index writes back,
// decided before anything is written. Pure: the archive comes in through ReadAt, the
// sizes of the member files as numbers. Karstvale_EVD_Tool carries the plans out;
// karst lists them and compares the archive with what they would write.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/cutscene_index.hpp"
#include "karstkit/cutscene_layout.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/read_at.hpp"

namespace karstkit::cutscene {

// One member file of an extraction. Its `size` bytes are the `copied` bytes of the
// archive from `offset` on, then zero bytes: an ordinary member is copied whole, a
// texture list (a TPL member) as its head and tables, with its fill written as zeros.
struct PlannedMember {
    std::string path;          // "st01\\mesh\\em10.BIN": the stem, then the name with '\' between folders
    std::uint32_t offset = 0;  // of its data in the archive
    std::uint32_t size = 0;    // of the file: the member's length
    std::uint32_t copied = 0;  // bytes taken from the archive; the rest are zeros
    bool textureList = false;

    std::uint32_t ZeroFill() const { return size - copied; }
};

struct ExtractionPlan {
    std::string archiveName;   // as the messages name the archive
    Layout layout;
    std::string indexPath;     // "st01.idx"
    std::string markerPath;    // ".st01.idx.unfinished": there while the extraction has not ended
    std::string headerPath;    // "st01\\st01.hdr"
    std::vector<PlannedMember> members;  // table order
    // The table positions of the members whose files are written, in the order of their
    // data, so that the archive is read front to back. A member whose path a later one
    // in the table has too is left out: the later one's file is what stays, as when
    // they are written in table order.
    std::vector<std::uint32_t> writeOrder;
    Index index;               // the index as the repack reads it back (when every name is one word)
    std::string indexText;     // the index file's text, exactly
};

// Everything the extraction of the EVD file `archiveName` (of stem `stem`, `fileSize`
// bytes read through `readAt`) will write, or its refusal, in this order, each with the
// program's message body (kind and subject set, no lead):
//   - "EVD file NAME has no name before its first '.'" for an empty stem;
//   - "Malformed EVD file NAME (reason)" for a table the reader refuses, then for a
//     texture list (in placement order) shorter than its tables;
//   - UnsafeMemberName for a member whose path would leave the working folder (table order);
//   - evd::CollisionRefusal, by `rule`, for two outputs that would be one file;
//   - NoSafeFolderName when the stem cannot name the member folder.
// A read that `readAt` cannot do throws its own error, which passes through. Reads the
// table and each texture list's head and tables, one at a time.
ExtractionPlan PlanExtraction(const std::string& archiveName, std::string_view stem, std::uint64_t fileSize,
                              const ReadAt& readAt, NameCase rule = HostNameCase());

// What the repack of an index writes after the header block: the member table and a
// padding of zero bytes, then the member files in placement order.
struct RepackPlan {
    std::vector<std::uint32_t> placement;  // table positions in the order of their data
    std::vector<std::uint32_t> offsets;    // DataOffset by table position
    std::vector<std::uint8_t> table;       // the member table: 64 bytes an entry (evd::kEntryFields)
    std::uint64_t padding = 0;             // zero bytes after the table
    std::uint64_t size = 0;                // of the whole archive
};

// A member file that the repack takes, one per index line.
struct RepackMember {
    std::string path;        // as messages name it: "st01\\tex\\pl0.TPL"
    std::uint64_t size = 0;  // the file's size, which becomes the member's DataSize
    ReadAt read;             // the file's bytes; read only for a texture list (its head and fill)
};

// The repack of `index` into the archive `archiveName`, with a header block of
// `headerSize` bytes and `members` (one per index line), laid out so that extracting
// the archive gives each member file back as it is:
//   - the data go in the index's placement order, from the end of the padding on, unless
//     reading would then give an empty member's bytes to another member: members that
//     share an offset are told apart only by the reader's tie order, and an edit may
//     leave an empty member tied with the member whose data follow it, in an order
//     that reading takes the other way round. Then every empty member goes after all
//     data instead, at the end of the file, where no member's data begin. Every
//     archive whose members all hold bytes, and every unedited extraction, keeps its
//     placement (and so its bytes);
//   - a texture list must come back byte for byte: one that TextureListFileProblem
//     finds fault with is refused, kind kTooLarge, "Texture list PATH WHAT, so ARCHIVE
//     was not written; ADVICE".
// Refuses, with a reason, an archive that would not fit in 32-bit offsets or a member
// file larger than a DataSize holds.
RepackPlan PlanRepack(const Index& index, std::string_view archiveName, std::uint64_t headerSize,
                      std::span<const RepackMember> members);

}  // namespace karstkit::cutscene
