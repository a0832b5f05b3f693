#pragma once

// The UDAS container: a 1024-byte header, a directory of member offsets and
// three-letter extensions, the members back to back, and an optional trailing
// sound block. Pure code: bytes in, structures or bytes out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/read_at.hpp"

namespace karstkit::udas {

inline constexpr std::uint32_t kHeaderSize = 1024;
// Where the writer puts the directory; every relative offset counts from here.
inline constexpr std::uint32_t kDirectoryOffset = 1024;
// The flag value that keeps the sound block out of the tables.
inline constexpr std::int32_t kSoundOutsideTables = 4;

// A field of the header (offset from the start of the file) or of the directory
// (offset from the directory), with the name that reports give it.
struct Field {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string_view name;

    constexpr std::uint64_t End() const { return offset + length; }
};

// The header fields that the reader takes and the writer fills.
namespace header {
inline constexpr Field kLeadIn{0x00, 32, "lead-in pattern"};
inline constexpr Field kDataEnd{0x24, 4, "data end"};  // relative: where the table members' data ends
inline constexpr Field kDirectoryOffset{0x2C, 4, "directory offset"};
inline constexpr Field kSoundFlag{0x40, 4, "sound flag"};  // signed
inline constexpr Field kSoundBlockSize{0x44, 4, "sound block size"};
inline constexpr Field kSoundBlockOffset{0x4C, 4, "sound block offset"};  // absolute
inline constexpr Field kSoundMarker{0x60, 4, "sound marker"};
inline constexpr std::string_view kReserved = "reserved header bytes";  // written as zeros
}  // namespace header

// The whole header, field after field: the writer's bytes between the named fields
// are reserved zeros.
inline constexpr std::array<Field, 13> kHeaderFields{{
    header::kLeadIn,
    {0x20, 4, header::kReserved},
    header::kDataEnd,
    {0x28, 4, header::kReserved},
    header::kDirectoryOffset,
    {0x30, 16, header::kReserved},
    header::kSoundFlag,
    header::kSoundBlockSize,
    {0x48, 4, header::kReserved},
    header::kSoundBlockOffset,
    {0x50, 16, header::kReserved},
    header::kSoundMarker,
    {0x64, kHeaderSize - 0x64, header::kReserved},
}};

// The directory of M members, part after part, offsets from the directory offset. The
// first member's data follows the padding.
struct DirectoryFields {
    Field count;           // M, signed
    Field reserved;        // 12 zero bytes
    Field offsetTable;     // M relative offsets
    Field extensionTable;  // M four-byte extension entries
    Field padding;         // zeros up to a 32-byte boundary

    explicit DirectoryFields(std::uint64_t memberCount);
    std::array<Field, 5> All() const { return {count, reserved, offsetTable, extensionTable, padding}; }
};

using ExtensionEntry = std::array<std::uint8_t, 4>;

// What an archive tells the reader, checked against the file's size.
struct Layout {
    std::int32_t soundFlag = 0;
    std::uint64_t directoryOffset = 0;
    // M + 1 relative offsets: entry i is the start of member i, entry M the data end.
    std::vector<std::uint32_t> offsets;
    std::vector<ExtensionEntry> extensions;  // M entries
    std::uint64_t soundBlockSize = 0;        // 0: no sound block

    std::size_t MemberCount() const { return extensions.size(); }
    std::uint64_t MemberStart(std::size_t i) const { return directoryOffset + offsets[i]; }
    std::uint64_t MemberSize(std::size_t i) const { return offsets[i + 1] - offsets[i]; }
    // The sound block follows the last member directly.
    std::uint64_t SoundBlockStart() const { return directoryOffset + offsets.back(); }
};

// Reads the header fields and the directory of an archive of `fileSize` bytes.
// Throws karstkit::Error with a short reason (kind kReason) when the archive does not
// describe members and a sound block that lie inside the file, or when `readAt`
// returns false; a karstkit::Error that `readAt` throws passes through unchanged. Every
// read is checked against `fileSize` first. Never allocates more than the file could
// hold.
Layout ReadLayout(std::uint64_t fileSize, const ReadAt& readAt);
// The same reader over an archive in memory.
Layout ReadLayout(std::span<const std::uint8_t> archive);

// P = (-(16 + 8*M)) mod 32: the zero bytes that end the directory on a 32-byte boundary.
std::uint32_t DirectoryPadding(std::uint64_t memberCount);

// The extension of a member's file: the entry's characters up to the first zero
// byte, "DMY" when the first byte is zero. nullopt when a byte would change the
// meaning of a path ('/', '\', ':' or a control character).
std::optional<std::string> ExtensionText(const ExtensionEntry& entry);

// The entry stored for an input path: its last three characters and a zero byte,
// or four zero bytes when they are "DMY" exactly. A shorter path gives its
// characters followed by zero bytes.
ExtensionEntry ExtensionEntryForPath(std::string_view path);

// One file of an archive to be written, in listed order.
struct FileToPack {
    std::uint64_t size = 0;
    ExtensionEntry extension{};
};

// What a repack writes, worked out before anything is written: the header and the
// directory, then the files' bytes back to back in listed order.
struct RepackPlan {
    std::vector<std::uint8_t> head;     // header and directory, in the writer's form
    std::uint64_t memberCount = 0;      // M: the files in the tables
    std::vector<std::uint64_t> starts;  // where each file's bytes begin, in listed order
    std::uint64_t size = 0;             // of the whole archive
};

// The repack of `files` with the given flag: a positive flag makes the last file the
// sound block (outside the tables when the flag is 4). Throws karstkit::Error with a
// short reason when the archive would not fit 32-bit offsets.
RepackPlan PlanRepack(std::int32_t soundFlag, std::span<const FileToPack> files);

// A whole archive in memory (for samples and tests).
struct FileBytes {
    std::vector<std::uint8_t> bytes;
    ExtensionEntry extension{};
};
std::vector<std::uint8_t> WriteArchive(std::int32_t soundFlag, std::span<const FileBytes> files);

}  // namespace karstkit::udas
