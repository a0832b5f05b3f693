#pragma once

// A mod package: the members a mod changes in each archive of the game folder, with
// the content hash of each member it expects to replace, and whole files where member
// changes cannot express a difference. Pure: the package model, its manifest text
// (written and read), and the decisions of karstmod (what differs between two
// extractions, what an archive becomes with a stack of mods, where packages conflict).
//
// A package folder holds the manifest (kManifestName) and one data file per distinct
// new content, named by the package ("member-0001.bin"...), never after a member.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/archive_members.hpp"
#include "karstkit/error.hpp"

namespace karstkit::mod {

using members::Bytes;
using members::Extraction;
using members::Format;

// XXH3 with 128 bits.
struct Hash {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    auto operator<=>(const Hash&) const = default;
};
Hash HashOf(std::span<const std::uint8_t> bytes);
// 32 lowercase hexadecimal digits, the high half first (as xxHash's own tools print it).
std::string HashText(const Hash& hash);
std::optional<Hash> ParseHash(std::string_view text);

inline constexpr std::string_view kManifestName = "manifest.txt";
inline constexpr std::string_view kManifestFirstLine = "karstmod package 1";
// The largest manifest a reader takes.
inline constexpr std::size_t kMaxManifestSize = std::size_t{16} << 20;

// One change: a member of an archive ('\' between folders, as its extraction names it,
// the index file included) or a whole file of the game folder ('/' between folders).
struct Change {
    std::string path;
    std::optional<Hash> expected;  // what it replaces; nullopt when nothing stands there
    std::optional<Hash> hash;      // the new content's hash; nullopt when it is removed
    std::uint64_t size = 0;        // the new content's size
    std::string data;              // the package file that holds the new content

    bool Removes() const { return !hash; }
    // True when `other` leaves the same thing (the same content, or both remove).
    bool SameOutcome(const Change& other) const { return hash == other.hash; }
};

struct ArchiveChanges {
    std::string path;  // in the game folder, '/' between folders
    Format format = Format::kCutscene;
    std::vector<Change> members;
};

struct Package {
    std::string name;
    std::vector<ArchiveChanges> archives;
    std::vector<Change> files;  // whole files
};

// The manifest: UTF-8 text with CR LF line ends (see docs/karstmod.md for its grammar).
std::string ManifestText(const Package& package);
// Reads a manifest; a malformed one is refused with "line N: <reason>" (kind kMalformed,
// subject kManifestName). Every path is checked to stay inside its folder, every data
// name to be one the package generates, every member and file named once.
Package ParseManifest(std::string_view text);
// True for a data file name a package may use: "member-" then digits, then ".bin".
bool IsDataName(std::string_view name);
// The name of the n-th data file (n from 1).
std::string DataName(std::size_t n);

// The members of `modded` that differ from `original`'s (changed, added, removed), in
// path order, each with its expected and new hash and size; `data` left empty.
std::vector<Change> MemberChanges(const Extraction& original, const Extraction& modded);
// The same change for the index file, where the two index texts differ.
std::optional<Change> IndexChange(const Extraction& original, const Extraction& modded);

// The content of a package's data file, by name; throws when it cannot be had.
using DataSource = std::function<Bytes(const std::string& data)>;

// The hash of a member (or the index file) of `extraction`; nullopt when it has none.
std::optional<Hash> MemberHash(const Extraction& extraction, const std::string& path);
// Puts `changes` into `extraction` (the index file's change into its index text).
void PutChanges(Extraction& extraction, std::span<const Change> changes, const DataSource& data);

// The bytes of a new content, checked against its change's size and hash: a data file
// of other bytes is refused as a malformed package.
Bytes CheckedData(const Change& change, Bytes bytes);

// Where two packages change one member or file: differently, or alike.
struct Overlap {
    std::string archive;  // empty for a whole file
    std::string path;
    bool alike = false;
};
std::vector<Overlap> Overlaps(const Package& first, const Package& second);

// "put"/"delete" in words: what a change does, for apply's dry run and make's summary.
std::string_view ChangeVerb(const Change& change);

}  // namespace karstkit::mod
