#pragma once

// EVD archives made by hand for tests: one place for every test that needs an archive
// of exact bytes. Both builders write an 80-byte header block whose FileCount and
// HeaderLength are filled in and whose other bytes are `headerFill`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace karstkit::test {

using Bytes = std::vector<std::uint8_t>;

// A table entry exactly as stored: the name field's bytes (zero-filled to 48), the
// DataOffset and the DataSize, whatever they say.
struct RawEvdEntry {
    std::string field;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

struct RawEvdOptions {
    std::uint8_t headerFill = 0x11;
    std::optional<std::int32_t> fileCount{};  // the stored FileCount; the entries' count when unset
    std::uint32_t padding = 0;              // zero bytes after the table
    Bytes data{};                           // after the padding
    std::size_t length = 0;                 // the file padded with `lengthFill` up to this size
    std::uint8_t lengthFill = 0xEE;
};

// The header block, `entries` as given, then the options' padding, data and fill.
Bytes RawEvdArchive(const std::vector<RawEvdEntry>& entries, const RawEvdOptions& options = {});

// A member to lay out: its name bytes (at most 48, copied into the field as they are),
// the name's tail byte (stored right after the name when it is shorter than 48 bytes)
// and its data.
struct EvdTestMember {
    std::string name;
    Bytes data = Bytes(16, 0x5A);
    std::uint8_t tail = 0;
};

struct LaidOutEvdOptions {
    std::vector<std::uint32_t> placement;  // the order of the data; table order when empty
    std::uint32_t padding = 0;             // zero bytes between the table and the data
    std::uint8_t headerFill = 0x11;
};

// An archive whose members' data lie back to back in placement order, each DataSize
// the member's size.
Bytes LaidOutEvdArchive(const std::vector<EvdTestMember>& members, const LaidOutEvdOptions& options = {});

}  // namespace karstkit::test
