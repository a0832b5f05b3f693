#pragma once

// What karst knows about one archive, read through a read-at callback so that only
// the tables (and, for a check, the regions that would change) are ever read: the
// members as the extracting program names and sizes them, and what extracting and
// repacking the archive with its program would change. Pure: the caller supplies the
// bytes, and the formats' own readers (the ones their programs call) take them apart.
// Malformed archives are refused as the extracting program would refuse them, with
// karstkit::Error whose message is the line the user sees ("Error: ...") and whose kind
// is never kReason.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/read_at.hpp"

namespace karstkit::view {

enum class Format { Cutscene, GeneralEvd, Udas, Pack };

// "EVD", "EVD (general edition)", "UDAS", "pack".
std::string_view FormatName(Format format);
// "evd", "evd-general", "udas", "pack": the JSON form.
std::string_view FormatKey(Format format);

// The format a file name announces (".evd", ".udas", ".pack", ".pack.yz2", any case);
// `general` reads EVD archives as the general edition does. nullopt for other names.
std::optional<Format> FormatOfName(std::string_view fileName, bool general);

struct Source {
    std::string fileName;  // the archive's own name (no folders): it decides the derived names
    std::uint64_t size = 0;
    ReadAt readAt;
    std::string shownName;  // how messages name the archive; the file name when empty

    const char* Shown() const { return (shownName.empty() ? fileName : shownName).c_str(); }
    // `readAt` for the formats' readers: a read that cannot be done throws
    // "Error: Couldn't read NAME" (kind kCannotRead), which they pass through.
    ReadAt Reader() const;
};

struct Member {
    std::uint64_t position = 0;  // table position (UDAS: member number; the sound block takes M)
    std::uint64_t offset = 0;    // absolute offset of the member's first data byte
    std::uint64_t size = 0;      // the bytes the extracting program writes for it
    std::string name;            // the name it gets: member name or extracted file path
    // Cutscene archives: the index line's placement index and name tail byte.
    std::optional<std::uint32_t> placementIndex;
    std::optional<std::uint8_t> tailByte;
    // General edition: a tail member (its data expected after all ordinary members').
    std::optional<bool> tail;
    bool soundBlock = false;              // UDAS: the trailing sound block
    std::optional<std::uint32_t> type;    // pack: the record's type field
};

struct Listing {
    Format format = Format::Cutscene;
    std::uint64_t size = 0;
    std::vector<Member> members;  // table order
};

// The members in table order. Reads the header, the member table and, per member,
// at most the bytes that decide its name or refuse it (a texture list's head and
// tables, a pack entry's record and first four data bytes).
Listing ReadListing(Format format, const Source& source);

// ---- Round trip ----

struct Finding {
    std::string place;  // what would change, e.g. "gap after the member table"
    std::uint64_t offset = 0;   // in the archive
    std::uint64_t length = 0;   // bytes of the place
    std::uint64_t changed = 0;  // bytes that would not come back as they are
};

struct CheckResult {
    std::vector<Finding> findings;   // in file order of discovery
    std::string rebuiltName;         // the file the repack writes
    std::uint64_t rebuiltSize = 0;
};

// What extracting the archive with its program and repacking the result at once
// would change. Reads the tables and only the regions whose bytes the repack does
// not carry over (gaps, fills, bytes past the members).
CheckResult CheckRoundTrip(Format format, const Source& source);

}  // namespace karstkit::view
