#pragma once

// The cutscene edition of the EVD container: member names cut after the first '.' and
// three letters with the byte after them kept apart, placement order and extents
// derived from the offsets, and texture lists (TPL members) taken apart.
//
// Everything here is pure: bytes in, structures out, and back. Malformed input is
// refused with karstkit::Error whose message is a short reason; the program wraps it
// into its own message naming the file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/evd_layout.hpp"
#include "karstkit/read_at.hpp"

namespace karstkit::cutscene {

using evd::EvdTable;
using evd::NameField;

// The first '.' of a cutscene member name must lie in the first 44 bytes, so that the
// three extension letters and the name's tail byte stay inside the field.
inline constexpr std::size_t kMaxDotPosition = 43;

struct Member {
    std::string name;  // up to the first '.' and the three bytes after it
    std::uint8_t nameTailByte = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t length = 0;  // derived from the offsets; replaces the stored DataSize
};

struct Layout {
    std::vector<std::uint8_t> headerBlock;
    std::int32_t fileCount = 0;
    std::uint32_t headerLength = 0;
    std::uint64_t fileLength = 0;
    std::vector<Member> members;  // table order
    std::vector<std::uint32_t> placement;  // table positions sorted by DataOffset
    std::int32_t headerPaddingSize = 0;
};

// The name and tail byte of a name field: the bytes up to the first '.' plus three
// (cut at a zero byte), and the byte after them.
struct NameWithTail {
    std::string name;
    std::uint8_t tailByte = 0;
};
NameWithTail MemberName(const NameField& field);

// The name field for a name (at most 47 bytes) and its tail byte, zero-filled.
NameField MemberNameField(std::string_view name, std::uint8_t tailByte);

// True when the name's three extension letters are T, P, L in either case.
bool IsTplName(std::string_view name);

// Table positions sorted by DataOffset in exactly the order of the exchange sort whose
// tie order the archives rely on: for each i, for each j > i, swap when
// offset[j] < offset[i]. Takes O(n log n) time and O(n) memory for every input.
std::vector<std::uint32_t> PlacementOrder(std::span<const std::uint32_t> offsets);

// Names, placement order and extents from the header block and member table alone.
Layout LayoutOf(EvdTable table);

// Header, table, names, placement order and extents of an archive file of
// `fileLength` bytes, read through `readAt`; the second form reads a file in memory.
Layout ReadLayout(std::uint64_t fileLength, const ReadAt& readAt);
Layout ReadLayout(std::span<const std::uint8_t> file);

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
// member too short for them. Never reads or allocates more than the member's length.
TplTables ReadTplTables(const Member& member, const ReadAt& readAt);

// The member in its layout, with the fill written as zero bytes.
std::vector<std::uint8_t> WriteTplMember(const TplMember& tpl);

// What keeps a texture-list file of `size` bytes (read through `readAt`) from coming
// back from an archive as it is: an extraction writes a texture list as its head and
// tables, then as many zero bytes as the rest of its data. So the file must hold its
// 12-byte head and the tables of its texture count, and nothing but zeros after them.
// The problem's wording completes "Texture list PATH ..."; the advice says what to do.
struct TextureListProblem {
    std::string what;    // e.g. "is 0 bytes long, shorter than its 12-byte head"
    std::string advice;  // e.g. "restore it: a texture list cannot be emptied or cut short"
};
std::optional<TextureListProblem> TextureListFileProblem(std::uint64_t size, const ReadAt& readAt);

}  // namespace karstkit::cutscene
