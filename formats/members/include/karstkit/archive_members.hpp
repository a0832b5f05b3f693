#pragma once

// The files an archive's extraction writes, and the archive its repack (Packwright:
// creation) builds from such files, for all four formats, in memory: the formats' own
// plans, dispatched on the format. What the programs write to disk, these give as
// bytes; the round-trip property and karstmod both build on them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/pack_queue.hpp"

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

// What an extraction leaves, as its program writes it.
struct Extraction {
    Folder files;                  // every file written, the index aside
    std::string indexName;         // the archive tools' index file
    std::string indexText;
    std::vector<std::string> listed;   // what the index says, as the repack reads it: the lines to compare
    std::vector<std::string> members;  // the member files, each once, in table order
    std::optional<std::string> soundBlock;  // UDAS: the sound block's file
    std::string folder;                     // Packwright: the unpacked folder
    std::vector<Bytes> entries;             // Packwright: each entry's data, by number
};

// The extraction of the archive `name` (its file name alone) as its program plans it;
// a refusal is thrown.
Extraction Extract(Format format, const std::string& name, const Bytes& bytes);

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
