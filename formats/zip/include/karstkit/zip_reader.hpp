#pragma once

// Zip files, read through the read-at callback (read_at.hpp): the directory at the end
// of the file, each entry's local header checked against it, and an entry's bytes,
// stored or deflated, checked against its CRC-32 and declared size.
//
// Taken: one-disk zips, with a comment or without, with the zip64 records and fields
// where sizes or counts need them; entries stored (method 0) or deflated (method 8);
// data descriptors (flag bit 3) that agree with the directory. Refused, each with its
// reason: encrypted entries, other methods, a directory or local header that disagrees
// with the other or lies past the data, entries whose bytes overlap each other or the
// directory, bytes before the first entry or between the last and the directory, links
// and special files (by the Unix mode of entries made on Unix), and counts or sizes past
// the caller's limits.
//
// Names: UTF-8 where the entry says so (flag bit 11, as Explorer and most tools write
// non-ASCII names), or where a Unicode path extra field (0x7075) gives the UTF-8 of
// exactly the stored name. A name that is plain ASCII needs neither. Any other name is
// refused: without the flag its bytes are in a code page that the zip does not record
// (the OEM code page of the Windows that made it, seldom the CP437 that the format
// names), so no reading of them can be trusted to give the name its maker saw.

#include <cstdint>
#include <string>
#include <vector>

#include "karstkit/read_at.hpp"

namespace karstkit::zip {

enum class Method : std::uint16_t { kStored = 0, kDeflated = 8 };

struct Entry {
    std::string name;  // UTF-8, '/' between folders; a folder's without its final '/'
    bool folder = false;
    Method method = Method::kStored;
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t dataOffset = 0;  // where its bytes begin, past its local header
};

struct Limits {
    std::uint64_t maxEntries = 0;
    std::uint64_t maxEntrySize = 0;  // the most bytes an entry may give
};

// The entries of the zip of `fileSize` bytes, in the directory's order. Throws a reason
// (karstkit::Error, kind kReason) for anything refused; `readAt`'s own errors pass.
std::vector<Entry> ReadDirectory(const ReadAt& readAt, std::uint64_t fileSize, const Limits& limits);

// The bytes of `entry`, one of ReadDirectory's: never more memory than the bytes it
// really gives (at most its declared size), and refused unless they are exactly its
// declared size with its CRC-32.
std::vector<std::uint8_t> ReadEntry(const ReadAt& readAt, const Entry& entry);

}  // namespace karstkit::zip
