#pragma once

// The files an archive's extraction writes, and the archive its repack (Packwright:
// creation) builds from such files, for all four formats, in memory: the formats' own
// plans, dispatched on the format. What the programs write to disk, these give as
// bytes; the round-trip property and karstmod both build on them. A rebuild is first a
// layout (PlanRebuild): the pieces of the new archive in order, whose unchanged members
// may stay in the archive they were read from (ExtractPlaced), so that karstmod writes
// a rebuilt archive without holding it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/pack_queue.hpp"
#include "karstkit/read_at.hpp"

namespace karstkit::members {

using Bytes = std::vector<std::uint8_t>;

// Files by path, as the tools name them ('\' between folders, below the archive's folder).
using Folder = std::map<std::string, Bytes>;

enum class Format { kCutscene, kGeneral, kUdas, kPack };
std::string_view FormatName(Format format);

// The format that the programs take a file of this name for: ".evd" (the cutscene
// edition; see ExtractArchive for the general one), ".udas", ".pack" and ".pack.yz2",
// in either letter case. nullopt for every other name.
std::optional<Format> FormatOfName(std::string_view fileName);

// The files an extraction writes beside the archive `fileName`, by its name alone: the
// index file (the archive tools) or the marker file (a .yz2 pack), and the folder of
// its member files.
struct WorkingNames {
    std::string index;   // empty for a pack
    std::string marker;  // a .yz2 pack's
    std::string folder;
};
WorkingNames WorkingNamesOf(Format format, std::string_view fileName);

// A member left where it lies in the archive it was read from: `copied` bytes from
// `offset`, then zeros up to `size` (a cutscene texture list's fill).
struct Placed {
    std::uint64_t offset = 0;
    std::uint64_t copied = 0;
    std::uint64_t size = 0;
};

// What an extraction leaves, as its program writes it.
struct Extraction {
    Folder files;                  // every file written, the index aside
    std::string indexName;         // the archive tools' index file
    std::string indexText;
    std::vector<std::string> listed;   // what the index says, as the repack reads it: the lines to compare
    std::vector<std::string> members;  // the member files, each once, in table order
    std::optional<std::string> soundBlock;  // UDAS: the sound block's file
    std::string folder;                     // Packwright: the unpacked folder
    std::vector<Bytes> entries;             // Packwright: each entry's data, by number (not by ExtractPlaced)
    std::map<std::string, Placed> placed;   // ExtractPlaced: the member files left in the archive, not in `files`
};

// The extraction of the archive `name` (its file name alone) as its program plans it;
// a refusal is thrown.
Extraction Extract(Format format, const std::string& name, const Bytes& bytes);

// The extraction of the archive of `size` bytes read through `readAt`, with every member
// file left in the archive (`placed`): only the header, index and marker are read.
Extraction ExtractPlaced(Format format, const std::string& name, std::uint64_t size, const ReadAt& readAt);

// Reads the placed member `path` of `extraction` into its files, from the archive that
// `readAt` reads; a member that is not placed stays as it is.
void Load(Extraction& extraction, const std::string& path, const ReadAt& readAt);

// An archive's format and extraction, where the format reads it: an EVD archive as the
// cutscene edition where it reads as one, else as the general edition (as karst reads
// it). The first refusal is thrown when neither reads it.
struct ReadArchive {
    Format format = Format::kCutscene;
    Extraction extraction;
};
ReadArchive ExtractArchive(Format format, const std::string& name, const Bytes& bytes);

struct Rebuilt {
    std::string name;
    Bytes bytes;
};

// One piece of an archive as a rebuild lays it out: bytes of its own (header, tables,
// padding), a member file in memory, or a member left in the archive it was read from.
struct Piece {
    Bytes own;
    const Bytes* file = nullptr;
    std::optional<Placed> placed;
    std::uint64_t Size() const { return placed ? placed->size : file ? file->size() : own.size(); }
};

// The member files a rebuild takes: `files`, and the members of `placed` that lie in the
// archive `source` reads.
struct MemberFiles {
    explicit MemberFiles(const Folder& memberFiles, const std::map<std::string, Placed>* placedFiles = nullptr,
                         ReadAt placedSource = {})
        : files(memberFiles), placed(placedFiles), source(std::move(placedSource)) {}
    const Folder& files;
    const std::map<std::string, Placed>* placed;
    ReadAt source;
};

// The archive that Rebuild builds, as the pieces it is made of, in order.
struct Layout {
    std::string name;
    std::vector<Piece> pieces;
};
Layout PlanRebuild(Format format, const Extraction& extraction, const MemberFiles& files);
// The bytes of a layout whose pieces are all in memory (none placed).
Rebuilt Assemble(Layout layout);

// The archive the repack of `indexText` (the index `indexName`) builds from `files`.
Rebuilt Repack(Format format, const std::string& indexName, std::string_view indexText, const Folder& files);

// The entries of the folder `folder` of `files` as a listing shows them: its files, and
// each folder below it once.
std::vector<pack::ListedEntry> ListingOf(const Folder& files, const std::string& folder);

// The pack that Packwright -c `folder` creates from `files`.
Rebuilt Create(const std::string& folder, const Folder& files);

// The archive that the program builds again from `files`, the files of `extraction` as
// they now stand (the index text as `extraction` holds it): the repack, or for a pack
// the creation.
Rebuilt Rebuild(Format format, const Extraction& extraction, const Folder& files);

}  // namespace karstkit::members
