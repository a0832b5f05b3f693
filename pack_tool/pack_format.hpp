#pragma once

// Texture pack layout: the header with its offset table, the 16-byte entry records,
// the pack id taken from a folder name, entry types, and the names of the unpacked
// folder, its numbered files and its marker file. Pure: bytes and text in, bytes,
// structures and text out. Readers throw karst::Error with a reason that the program
// wraps into its own message.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace karst::pack {

inline constexpr std::uint32_t kReserved = 0xFFFFFFFFu;
inline constexpr std::size_t kRecordSize = 16;
// The bytes at the start of a pack that hold the id, the entry count and the first offset.
inline constexpr std::size_t kHeadSize = 12;

enum EntryType : std::uint32_t { kTypeTga = 0, kTypeDds = 1, kTypeOther = 2 };

// ---- Writing ----

// The number that the first eight characters of `name` spell in hexadecimal (either
// case); nullopt when they are not eight hexadecimal digits.
std::optional<std::uint32_t> PackIdFromName(std::string_view name);

// The type of a file by the text after the first "." of its path relative to the
// unpacked folder: "dds" 1, "tga" 0 (either case), anything else or no "." at all 2.
std::uint32_t EntryTypeFor(std::string_view relativePath);

// Header and offset table for entries of the given sizes, laid out one after another
// behind the table. Throws karst::Error when the pack would reach 4 GiB.
std::vector<std::uint8_t> BuildHeader(std::uint32_t packId, std::span<const std::uint64_t> sizes);

// The record in front of an entry's data.
std::array<std::uint8_t, kRecordSize> EntryRecord(std::uint32_t dataSize, std::uint32_t packId, std::uint32_t type);

// ---- Reading ----

struct PackHeader {
    std::uint32_t count = 0;
    std::uint32_t headerLength = 0;  // 0 when the pack has no entries
};

// Checks the first min(kHeadSize, fileSize) bytes of a pack of `fileSize` bytes: the
// file holds the count, and the header length covers the offset table and lies inside
// the file.
PackHeader ParseHeader(std::span<const std::uint8_t> head, std::uint64_t fileSize);

// The `count` offsets from the table bytes that follow the first eight.
std::vector<std::uint32_t> ParseOffsets(std::span<const std::uint8_t> table, std::uint32_t count);

// The data size of entry `index` from its 16-byte record at `offset`; throws when the
// record or its data runs past the end of the file.
std::uint32_t ParseRecord(std::span<const std::uint8_t> record, std::uint32_t index, std::uint32_t offset,
                          std::uint64_t fileSize);

struct PackEntry {
    std::uint32_t offset = 0;  // of the record
    std::uint32_t size = 0;    // of the data behind the record
    std::uint64_t DataOffset() const { return std::uint64_t{offset} + kRecordSize; }
};

// Every entry of a whole pack held in memory, in table order.
std::vector<PackEntry> ReadLayout(std::span<const std::uint8_t> pack);

// ---- Unpacked folder ----

// The pack path up to its first "." that is not its first character.
std::string OutputFolderFor(std::string_view packPath);

// "dds", "tga" or "bin" from the first four bytes of an entry's data.
std::string_view ExtensionFor(std::span<const std::uint8_t> data);

// "%s\%04u.<ext>" with the folder and the entry number.
std::string EntryFileName(std::string_view folder, std::uint32_t index, std::span<const std::uint8_t> data);

// Extraction leaves a marker when the pack path contains "yz2" (case-sensitive).
bool WantsMarker(std::string_view packPath);
std::string MarkerFileName(std::string_view folder);
// The sign of an extraction into `folder` that began and has not finished: a file
// inside the folder whose leading dot keeps it out of the folder scan.
std::string UnfinishedMarkerName(std::string_view folder);
std::string PackFileName(std::string_view folder, bool withMarker);

}  // namespace karst::pack
