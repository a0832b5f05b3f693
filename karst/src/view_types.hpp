#pragma once

// What a view of an archive reads (the archive as a read-at callback) and what it
// gives back (the members, and what a round trip would change): the types that
// archive_view.hpp's readers and the views of the four formats share.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "karstkit/read_at.hpp"

namespace karstkit::view {

enum class Format { Cutscene, GeneralEvd, Udas, Pack };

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

}  // namespace karstkit::view
