#pragma once

// Texture pack layout: the header with its offset table, the 16-byte entry records,
// the pack id taken from a folder name, entry types, and the names of the unpacked
// folder, its numbered files and its marker file. Pure: bytes and text in, bytes,
// structures and text out. The reader takes its bytes through a read-at callback and
// throws karstkit::Error with a reason that the program wraps into its own message.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/read_at.hpp"

namespace karstkit::pack {

inline constexpr std::uint32_t kReserved = 0xFFFFFFFFu;
inline constexpr std::size_t kRecordSize = 16;

enum EntryType : std::uint32_t { kTypeTga = 0, kTypeDds = 1, kTypeOther = 2 };

// ---- Fields ----
//
// Where each field lies and what it is called, for the code that writes and reads it
// and for whoever names a field that differs between two packs.
struct Field {
    std::size_t offset;  // from the start of the header or of the record
    std::size_t length;
    std::string_view name;
};

inline constexpr Field kPackIdField{0, 4, "pack id"};
inline constexpr Field kCountField{4, 4, "entry count"};
inline constexpr Field kOffsetTableField{8, 4, "offset table"};  // 4 bytes per entry
inline constexpr std::array<Field, 3> kHeaderFields{kPackIdField, kCountField, kOffsetTableField};

inline constexpr Field kDataSizeField{0, 4, "data size"};
inline constexpr Field kReservedField{4, 4, "reserved record field"};
inline constexpr Field kRecordPackIdField{8, 4, "record pack id"};
inline constexpr Field kTypeField{12, 4, "record type"};
inline constexpr std::array<Field, 4> kRecordFields{kDataSizeField, kReservedField, kRecordPackIdField, kTypeField};

// ---- Writing ----

// The number that the first eight characters of `name` spell in hexadecimal (either
// case); nullopt when they are not eight hexadecimal digits.
std::optional<std::uint32_t> PackIdFromName(std::string_view name);

// The type of a file by the text after the first "." of its path relative to the
// unpacked folder: "dds" 1, "tga" 0 (either case), anything else or no "." at all 2.
std::uint32_t EntryTypeFor(std::string_view relativePath);

// Header and offset table for entries of the given sizes, laid out one after another
// behind the table. Throws karstkit::Error when the pack would reach 4 GiB.
std::vector<std::uint8_t> BuildHeader(std::uint32_t packId, std::span<const std::uint64_t> sizes);

// The record in front of an entry's data.
std::array<std::uint8_t, kRecordSize> EntryRecord(std::uint32_t dataSize, std::uint32_t packId, std::uint32_t type);

// ---- Reading ----

struct PackEntry {
    std::uint32_t offset = 0;  // of the record
    std::uint32_t size = 0;    // of the data behind the record
    std::uint64_t DataOffset() const { return std::uint64_t{offset} + kRecordSize; }
    bool operator==(const PackEntry&) const = default;
};

// An entry with its record as the pack holds it and its first data bytes (up to four),
// which name its unpacked file.
struct EntryHead {
    PackEntry entry;
    std::array<std::uint8_t, kRecordSize> record{};
    std::array<std::uint8_t, 4> first{};
    std::size_t firstSize = 0;  // min(size, 4)
    std::span<const std::uint8_t> First() const { return std::span(first).first(firstSize); }
};

// A pack read through `readAt`, one entry at a time, so that a program can act on the
// entries before a damaged one. Construction reads and checks the header and the offset
// table: the file holds the count, and the header length covers the table and lies
// inside the file (so the table is never larger than the file). Entry(i) reads and
// checks entry i's record: the record and its data lie inside the file. A refusal is
// a reason (karstkit::Error of kind kReason); an error that `readAt` throws itself passes
// through unchanged, and a read that `readAt` cannot serve is refused like the bytes
// being missing.
class LayoutReader {
public:
    LayoutReader(std::uint64_t fileSize, ReadAt readAt);

    std::uint32_t Count() const { return static_cast<std::uint32_t>(offsets_.size()); }
    // The first offset as the header states it; 0 when the pack has no entries.
    std::uint32_t HeaderLength() const { return headerLength_; }
    // Entry `index` (below Count()).
    PackEntry Entry(std::uint32_t index) const { return Head(index).entry; }
    // The same with its record's bytes and its first data bytes, read in one read.
    EntryHead Head(std::uint32_t index) const;

private:
    std::uint64_t fileSize_;
    ReadAt readAt_;
    std::uint32_t headerLength_ = 0;
    std::vector<std::uint32_t> offsets_;
};

// A whole pack as LayoutReader reads it: its header length and every entry, in table order.
struct Layout {
    std::uint32_t headerLength = 0;
    std::vector<PackEntry> entries;
    bool operator==(const Layout&) const = default;
};
Layout ReadLayout(std::uint64_t fileSize, const ReadAt& readAt);
Layout ReadLayout(std::span<const std::uint8_t> pack);

// ---- Unpacked folder ----

// The folder an extraction of `packPath` writes into, beside the pack: the path's
// folders as given, then the pack's own file name up to its first "." that is not the
// name's first character. "000000a0.pack.yz2" gives "000000a0", "game.v2/000000b1.pack"
// "game.v2/000000b1", "..\000000a0.pack" "..\000000a0". The file name follows the last
// '\' or '/', or a drive prefix ("C:") when the path has neither.
std::string OutputFolderFor(std::string_view packPath);

// "dds", "tga" or "bin" from the first four bytes of an entry's data.
std::string_view ExtensionFor(std::span<const std::uint8_t> data);

// "%04u.<ext>": the name of entry `index`'s file inside the folder.
std::string NumberedName(std::uint32_t index, std::string_view extension);

// "%s\%04u.<ext>" with the folder and the entry number.
std::string EntryFileName(std::string_view folder, std::uint32_t index, std::span<const std::uint8_t> data);

// Extraction leaves a marker when the pack's own file name (after the path's last '\'
// or '/') contains "yz2" (case-sensitive); the folders on the way do not count.
bool WantsMarker(std::string_view packPath);
std::string MarkerFileName(std::string_view folder);
// The sign of an extraction into `folder` that began and has not finished: a file
// inside the folder whose leading dot keeps it out of the folder scan.
std::string UnfinishedMarkerName(std::string_view folder);
std::string PackFileName(std::string_view folder, bool withMarker);

}  // namespace karstkit::pack
