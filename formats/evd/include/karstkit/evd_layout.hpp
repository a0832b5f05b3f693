#pragma once

// The EVD container: a header block, a table of 64-byte member entries, padding, and
// the members' data. All integers are 32-bit little-endian; offsets are absolute.
//
// Everything here is pure: bytes in, structures out, and back. Malformed input is
// refused with karstkit::Error whose message is a short reason; the programs wrap it
// into their own message naming the file.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/read_at.hpp"

namespace karstkit::evd {

inline constexpr std::size_t kFileCountOffset = 72;
inline constexpr std::size_t kHeaderLengthOffset = 76;
inline constexpr std::uint32_t kMinHeaderLength = 80;
inline constexpr std::size_t kEntrySize = 64;
inline constexpr std::size_t kNameFieldSize = 48;

using NameField = std::array<std::uint8_t, kNameFieldSize>;

// A field of a stored record: where it lies in the record, how long it is, and what
// the round-trip findings call it.
struct Field {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::string_view name;
};

// The fields of a member table entry. A repack writes the name back as it is, so what
// can differ in the name field is what follows the name.
inline constexpr std::array<Field, 4> kEntryFields{{
    {0, kNameFieldSize, "name-field tail"},
    {48, 4, "DataOffset"},
    {52, 4, "DataSize"},
    {56, 8, "reserved bytes"},
}};

// One member table entry as stored (the 8 reserved bytes are not kept).
struct EvdMemberEntry {
    NameField nameField{};
    std::uint32_t dataOffset = 0;
    std::uint32_t dataSize = 0;
};

// The header block and the member table, as both editions read them.
struct EvdTable {
    std::vector<std::uint8_t> headerBlock;  // all HeaderLength bytes
    std::int32_t fileCount = 0;
    std::uint32_t headerLength = 0;
    std::uint64_t fileLength = 0;
    std::vector<EvdMemberEntry> entries;  // table order
    // The smallest of the file length and every DataOffset, minus the end of the table.
    std::int32_t headerPaddingSize = 0;
};

// How many bytes at the start of a file of `fileLength` bytes hold the header block
// and the member table, from the file's first 80 bytes (or fewer, for a short file).
std::uint64_t EvdTableEnd(std::span<const std::uint8_t> start, std::uint64_t fileLength);

// Reads the header block and the member table from `head`, which holds at least the
// first EvdTableEnd() bytes of a file of `fileLength` bytes. Every DataOffset must lie
// between the end of the table and the end of the file.
EvdTable ReadEvdTable(std::span<const std::uint8_t> head, std::uint64_t fileLength);

// The same from a file of `fileLength` bytes read through `readAt`: its first 80 bytes
// say how far the header block and the table reach, and nothing more is read or
// allocated until they are checked against the file's length. `headerChecked`, when
// given, is called then, before the table is read.
EvdTable ReadEvdTable(std::uint64_t fileLength, const ReadAt& readAt, const std::function<void()>& headerChecked = {});

// ---- Writing ----

struct EvdWriteEntry {
    NameField nameField{};
    std::uint32_t size = 0;
};

// A member's length as its DataSize holds it. Refuses a length past 32 bits with the
// reason AssignOffsets gives, so that a repack can tell it as soon as it knows the size.
std::uint32_t DataSizeFor(std::uint64_t length);

// True when `order` holds each of 0 … n − 1 exactly once.
bool IsPermutation(std::span<const std::uint32_t> order, std::size_t n);

// DataOffsets, by table position, handed out in placement order from `dataStart`.
// Refuses an archive that would not fit in 32-bit offsets.
std::vector<std::uint32_t> AssignOffsets(std::span<const EvdWriteEntry> entries,
                                         std::span<const std::uint32_t> placement, std::uint64_t dataStart);

// The header block unchanged, the member table in table order and `padding` zero bytes.
std::vector<std::uint8_t> BuildEvdHead(std::span<const std::uint8_t> headerBlock,
                                       std::span<const EvdWriteEntry> entries,
                                       std::span<const std::uint32_t> offsets, std::uint32_t padding);

// A complete archive: the head, then the member blocks in placement order.
std::vector<std::uint8_t> WriteEvdArchive(std::span<const std::uint8_t> headerBlock,
                                          std::span<const EvdWriteEntry> entries,
                                          std::span<const std::uint32_t> placement, std::uint32_t padding,
                                          std::span<const std::span<const std::uint8_t>> blocks);

}  // namespace karstkit::evd
