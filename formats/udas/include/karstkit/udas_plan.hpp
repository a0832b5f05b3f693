#pragma once

// What an extraction of a UDAS archive and a repack of its index will do, worked out
// before anything is written: the program writes what these plans list, and karst
// reads the same plans to list an archive and to compare it with what would come back.
// Pure code: bytes in through ReadAt, names, offsets and bytes out.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/read_at.hpp"
#include "karstkit/udas_index.hpp"
#include "karstkit/udas_layout.hpp"

namespace karstkit::udas {

// One file that an extraction writes from the archive.
struct PlannedMember {
    std::string path;          // as the index gives it: "Stage01\Stage01_07.TPL"
    std::uint64_t offset = 0;  // of its first byte in the archive
    std::uint64_t size = 0;
    bool soundBlock = false;   // the trailing sound block: number M, extension "SND"
};

struct ExtractionPlan {
    Layout layout;
    std::string indexPath;   // "Stage01.idx"
    std::string markerPath;  // ".Stage01.idx.unfinished", there while the extraction runs
    // In the order they are written, which is their order in the archive: the table
    // members, then the sound block when it has bytes.
    std::vector<PlannedMember> members;
    std::string indexText;   // the index file's whole text
};

// Refuses an archive whose stem (its name up to the first '.') cannot name its folder
// and files: "Unsafe archive name NAME (no usable folder name before the first dot)".
// PlanExtraction refuses it too; the program asks first, before it opens the archive.
void RefuseUnusableStem(std::string_view archiveName, std::string_view stem);

// The extraction of the archive `archiveName` (as messages name it) of `fileSize`
// bytes, whose files are named after `stem`. Throws karstkit::Error with the message
// body of the program: RefuseUnusableStem's, "Malformed UDAS file NAME (reason)" for a
// layout the reader refuses, "Unsafe extension of member N in UDAS file NAME" for a
// member whose file name cannot be made from its extension. An error that `readAt`
// throws passes through unchanged.
ExtractionPlan PlanExtraction(std::string_view archiveName, std::string_view stem, std::uint64_t fileSize,
                              const ReadAt& readAt);

// The repack of `index` into the archive `archiveName`, whose listed files have
// `sizes` (one per path, in listed order): each file's extension entry comes from its
// path. Throws karstkit::Error with a short reason when the archive would not fit 32-bit
// offsets. An archive cannot hold an empty sound block (a reader finds none, and then
// takes the last member for it), so with a positive flag an empty last file is refused
// (kind kTooLarge): "Sound block file PATH is empty, and an archive cannot hold an empty
// sound block, so ARCHIVE was not written; to drop the sound block, remove its File_
// line and set SoundFlag = 0 and FileCount = N in the index".
RepackPlan PlanRepack(const Index& index, std::string_view archiveName, std::span<const std::uint64_t> sizes);

}  // namespace karstkit::udas
