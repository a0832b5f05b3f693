#pragma once

// The one way the archive tools write an extraction, carried out from what a format's
// plan lists, in one order:
//   1. the folders: the archive's own folder (its stem), then the folder of every file,
//      so that a link in place of one is refused before anything is written;
//   2. the marker (".NAME.idx.unfinished"), which says that the extraction has begun
//      and not ended: a repack refuses every file of an extraction that did not finish;
//   3. the header file, when the archive has one;
//   4. the member files, in the order the plan lists them;
//   5. the index file, written whole and moved into place: the last output, so that a
//      run that stops before it leaves the old index (or none) with the marker;
//   6. the marker removed.
// What each program prints between the steps, and its own work there (the EVD tool's
// dummy textures), comes in as hooks; the progress line counts the members.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/console.hpp"
#include "karstkit/disk.hpp"
#include "karstkit/error.hpp"
#include "karstkit/input.hpp"
#include "karstkit/member_writer.hpp"

namespace karstkit {

// One file of an extraction: `copied` bytes of the archive from `offset` on, then
// `zeros` zero bytes, or `content` when it does not come from the archive as it stands
// (a header block read whole, an updated model).
struct ExtractedFile {
    std::string_view path;  // a safe relative path, '\' between folders, as messages name it
    std::uint64_t offset = 0;
    std::uint64_t copied = 0;
    std::uint64_t zeros = 0;
    std::optional<std::span<const std::uint8_t>> content = std::nullopt;
};

// What an extraction writes, as the format's plan lists it (the views point into it).
struct Extraction {
    std::string_view archiveName = {};  // as the progress line names the archive
    std::string_view folder = {};       // the archive's own folder, made also for an archive without members
    std::string_view indexPath = {};    // "st01.idx"
    std::string_view markerPath = {};   // ".st01.idx.unfinished"
    std::string_view indexText = {};    // the index file's text ("\n" becomes the host's line end)
    std::optional<ExtractedFile> header = {};  // written before the members
    std::vector<ExtractedFile> members = {};   // in the order they are written
    // The first `counted` members are those the progress line counts (all when unset).
    std::optional<std::size_t> counted = std::nullopt;
};

// The extraction that a format's plan lists, of the archive `archiveName` into the
// folder `folder`: its index, marker and index text, and its header block when the
// format has one. The members are the program's to list, in the order it writes them.
template <class Plan>
Extraction ExtractionOf(const Plan& plan, std::string_view archiveName, std::string_view folder) {
    Extraction extraction{.archiveName = archiveName,
                          .folder = folder,
                          .indexPath = plan.indexPath,
                          .markerPath = plan.markerPath,
                          .indexText = plan.indexText};
    if constexpr (requires { plan.headerPath; }) {
        extraction.header = ExtractedFile{.path = plan.headerPath, .content = plan.layout.headerBlock};
    }
    extraction.members.reserve(plan.members.size());
    return extraction;
}

// A program's words and work between the steps; each may be left empty.
struct ExtractionHooks {
    std::function<void()> headerStored = {};             // the header file is written
    std::function<void(std::size_t)> beforeMember = {};  // members[i] is next
    std::function<void(std::size_t)> memberStored = {};  // members[i] is written
    std::function<void()> countedStored = {};            // the counted members are written, their progress line gone
    std::function<void()> membersStored = {};            // every member is written; the index is next
};

// How a program words what the steps meet.
struct ExtractionWords {
    Error readFailed;  // a read of the archive that fails
    // A folder that cannot be made (not a link): the program's refusal, thrown before
    // anything is written; empty when such a folder shows as the first of its files
    // that cannot be written (CannotWrite).
    std::function<Error(const std::string& folder)> folderNotMade = {};
};

// Writes `extraction` from `archive` in the order above, through one MemberWriter in
// the working folder. Refuses, with the messages of archive_tool.hpp unless `words`
// gives the program's own: a link in place of a folder (LinkOnThePath); a marker or
// index that cannot be written (CannotWrite of the index path); a file that cannot be
// written (CannotWriteMember; it is removed); a read of the archive that fails.
void WriteExtraction(Disk& disk, const Console& console, ArchiveInput& archive, const Extraction& extraction,
                     const ExtractionHooks& hooks, const ExtractionWords& words);

// Writes one file of an extraction through `writer` (see WriteExtraction's refusals).
void ExtractFile(MemberWriter& writer, ArchiveInput& archive, const ExtractedFile& file, const Error& readFailed);

}  // namespace karstkit
