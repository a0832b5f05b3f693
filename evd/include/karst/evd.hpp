#pragma once

// The EVD container: a header block, a table of 64-byte member entries, a gap, and
// the members' data. All integers are 32-bit little-endian; offsets are absolute.
//
// Everything here is pure: bytes in, structures out, and back. Malformed input is
// refused with karst::Error whose message is a short reason; the programs wrap it
// into their own message naming the file.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karst/read_at.hpp"

namespace karst::evd {

inline constexpr std::size_t kFileCountOffset = 72;
inline constexpr std::size_t kHeaderLengthOffset = 76;
inline constexpr std::uint32_t kMinHeaderLength = 80;
inline constexpr std::size_t kEntrySize = 64;
inline constexpr std::size_t kNameFieldSize = 48;
// The first '.' of a cutscene member name must lie in the first 44 bytes, so that the
// three extension letters and the name's tail byte stay inside the field.
inline constexpr std::size_t kMaxDotPosition = 43;

using NameField = std::array<std::uint8_t, kNameFieldSize>;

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

    std::uint64_t TableEnd() const { return headerLength + kEntrySize * static_cast<std::uint64_t>(fileCount); }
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

// ---- The cutscene edition's reading rules ----

struct CutsceneMember {
    std::string name;  // up to the first '.' and the three bytes after it
    std::uint8_t nameTailByte = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t extent = 0;  // derived from the offsets; replaces the stored DataSize
};

struct EvdLayout {
    std::vector<std::uint8_t> headerBlock;
    std::int32_t fileCount = 0;
    std::uint32_t headerLength = 0;
    std::uint64_t fileLength = 0;
    std::vector<CutsceneMember> members;  // table order
    std::vector<std::uint32_t> placement;  // table positions sorted by DataOffset
    std::int32_t headerPaddingSize = 0;
};

// The name and tail byte of a name field: the bytes up to the first '.' plus three
// (cut at a zero byte), and the byte after them.
struct CutsceneName {
    std::string name;
    std::uint8_t tailByte = 0;
};
CutsceneName ParseCutsceneName(const NameField& field);

// The name field for a name (at most 47 bytes) and its tail byte, zero-filled.
NameField CutsceneNameField(std::string_view name, std::uint8_t tailByte);

// True when the name's three extension letters are T, P, L in either case.
bool IsTplName(std::string_view name);

// Table positions sorted by DataOffset in exactly the order of the exchange sort whose
// tie order the archives rely on: for each i, for each j > i, swap when
// offset[j] < offset[i]. Takes O(n log n) time and O(n) memory for every input.
std::vector<std::uint32_t> PlacementOrder(std::span<const std::uint32_t> offsets);

// Names, placement order and extents from the header block and member table alone.
EvdLayout CutsceneLayout(EvdTable table);

// Header, table, names, placement order and extents of an archive file of
// `fileLength` bytes, read through `readAt`; the second form reads a file in memory.
EvdLayout ReadEvdLayout(std::uint64_t fileLength, const ReadAt& readAt);
EvdLayout ReadEvdLayout(std::span<const std::uint8_t> file);

// A texture-list member taken apart. The tables point into the member's bytes.
struct TplMember {
    std::uint32_t word0 = 0;
    std::uint32_t textureCount = 0;
    std::uint32_t word2 = 0;
    std::span<const std::uint8_t> tableA;       // 8 bytes per texture
    std::span<const std::uint8_t> tableB;       // 36 bytes per texture
    std::span<const std::uint8_t> textureRefs;  // PackId, TextureNumber per texture
    std::uint64_t fill = 0;                     // bytes up to the member's end

    std::uint32_t PackId() const;  // of entry 0; needs textureCount > 0
    std::uint32_t TextureNumber(std::uint32_t entry) const;
};

// Takes a TPL member's bytes apart; refuses a member shorter than its tables.
TplMember ReadTplMember(std::span<const std::uint8_t> member);

// A texture list's head and tables as read from its archive, without the fill (which
// the tools write back as zero bytes). `tpl` points into `bytes`; its fill is the
// member's own.
struct TplTables {
    std::vector<std::uint8_t> bytes;
    TplMember tpl;
};

// Reads the head and tables of the TPL member `member` through `readAt`: 12 bytes,
// then 52 per texture, refused (with the member's name) as ReadTplMember refuses a
// member too short for them. Never reads or allocates more than the member's extent.
TplTables ReadTplTables(const CutsceneMember& member, const ReadAt& readAt);

// The member in its layout, with the fill written as zero bytes.
std::vector<std::uint8_t> WriteTplMember(const TplMember& tpl);

// ---- Writing ----

struct EvdWriteEntry {
    NameField nameField{};
    std::uint32_t size = 0;
};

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

}  // namespace karst::evd
