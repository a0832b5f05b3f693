/*
 * Reads a zip file through a ReadAt callback and refuses, with a reason, whatever it does not
 * take. FindDirectory locates the end record, and the zip64 records when present, to find the
 * central directory's offset, size and count. ReadDirectory then parses each central header,
 * widens its sizes from the zip64 extra field, decodes its name with EntryName, and checks its
 * local header and data descriptor with CheckLocal. It also requires the entries' byte spans to
 * tile the file from offset 0 to the directory. ReadEntry takes one of those entries and reads it
 * stored or inflates it with zlib into a buffer that grows only as output arrives, then checks the
 * size and CRC-32.
 */
#include "karstkit/zip_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "karstkit/error.hpp"
#include "karstkit/le.hpp"
#include "karstkit/text.hpp"

namespace karstkit::zip {

namespace {

// Record signatures as the zip format defines them, compared against little-endian reads.
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kDescriptorSignature = 0x08074B50;

// Fixed sizes of each record, without its variable name, extra and comment parts.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;

constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint16_t kUnicodePathField = 0x7075;

// Flag bits.
constexpr std::uint16_t kEncrypted = 1u << 0;
// Bit 3 puts the CRC and sizes in a descriptor after the data. Bit 11 marks a UTF-8 name.
constexpr std::uint16_t kDescriptor = 1u << 3;
constexpr std::uint16_t kPatched = 1u << 5;
constexpr std::uint16_t kStrongEncryption = 1u << 6;
constexpr std::uint16_t kUtf8Name = 1u << 11;
constexpr std::uint16_t kMaskedHeaders = 1u << 13;

// A 16- or 32-bit field that says its value is in the zip64 records instead.
constexpr std::uint16_t kMore16 = 0xFFFF;
constexpr std::uint32_t kMore32 = 0xFFFFFFFF;

// Unix file types in the upper half of the external attributes of an entry made on Unix.
constexpr std::uint16_t kMadeOnUnix = 3;
// Octal Unix file-type mask and the regular-file and directory types.
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kRegular = 0100000;
constexpr std::uint32_t kDirectory = 0040000;

// Messages count entries from 1, so index 0 is "entry 1".
std::string EntryText(std::uint64_t index) { return Sprintf("entry %llu", static_cast<unsigned long long>(index + 1)); }

// The end record, and the directory's place and count as it (or the zip64 record) gives them.
struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t count = 0;
    // Start of the end record, or of the zip64 end record once one is found. The directory must
    // end exactly here.
    std::uint64_t end = 0;  // where the records after the directory begin
};

Directory FindDirectory(const ReadAt& readAt, std::uint64_t fileSize) {
    if (fileSize < kEndSize) throw Error("too short to be a zip file");
    // The end record is the last 22 bytes, or ends in a comment of up to 64 KiB: a
    // signature whose comment reaches exactly to the end of the file. A comment that
    // holds such a record itself would make two zips of one file: refused.
    const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, kEndSize + kMaxComment);
    // The last up to 22 + 65535 bytes, read in one piece, so the search below needs no further
    // reads.
    const std::vector<std::uint8_t> tail = ReadExactly(readAt, fileSize, fileSize - tailSize, tailSize, "");
    std::optional<std::size_t> found;
    // Scans backward from the last place that leaves 22 bytes. A record is accepted only if its
    // comment length reaches exactly to the end. For example, with a 10-byte comment the record
    // sits 32 bytes before the end of the tail, and 32 - 22 = 10 matches.
    for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
        if (GetLe32(tail, at) == kEndSignature && GetLe16(tail, at + 20) == tail.size() - at - kEndSize) {
            if (found) throw Error("a comment that holds another end of central directory record");
            found = at;
        }
    }
    if (!found) throw Error("no end of central directory record: not a zip file, or cut short");
    const std::span<const std::uint8_t> end = std::span(tail).subspan(*found, kEndSize);
    const std::uint64_t endOffset = fileSize - tailSize + *found;
    Directory directory;
    directory.count = GetLe16(end, 10);
    directory.size = GetLe32(end, 12);
    directory.offset = GetLe32(end, 16);
    directory.end = endOffset;
    // Both disk numbers must be 0, and the entries on this disk must equal the total.
    if (GetLe16(end, 4) != 0 || GetLe16(end, 6) != 0 || GetLe16(end, 8) != directory.count) {
        throw Error("a zip split over several disks");
    }
    // A zip64 end record, when its locator stands right before the end record.
    if (endOffset >= kZip64LocatorSize) {
        std::array<std::uint8_t, kZip64LocatorSize> locator{};
        readAt(endOffset - kZip64LocatorSize, locator);
        if (GetLe32(locator, 0) == kZip64LocatorSignature) {
            // The locator's disk of the zip64 record must be 0, and its disk total at most 1.
            if (GetLe32(locator, 4) != 0 || GetLe32(locator, 16) > 1) throw Error("a zip split over several disks");
            const std::uint64_t at = GetLe64(locator, 8);
            std::array<std::uint8_t, kZip64EndSize> record{};
            // Written as two comparisons so that no subtraction wraps: the 56-byte record must lie
            // wholly before the locator.
            if (at > endOffset - kZip64LocatorSize || kZip64EndSize > endOffset - kZip64LocatorSize - at) {
                throw Error("a zip64 end record past its locator");
            }
            readAt(at, record);
            if (GetLe32(record, 0) != kZip64EndSignature) throw Error("no zip64 end record where its locator points");
            // Its own size counts from after that field; an extensible data sector may follow.
            if (GetLe64(record, 4) != endOffset - kZip64LocatorSize - at - 12) {
                throw Error("a zip64 end record whose size disagrees with its place");
            }
            if (GetLe32(record, 16) != 0 || GetLe32(record, 20) != 0 || GetLe64(record, 24) != GetLe64(record, 32)) {
                throw Error("a zip split over several disks");
            }
            // Each narrow field must be the all-ones marker or equal to the zip64 value, and the
            // zip64 value is the one kept.
            const auto take = [](std::uint64_t field, std::uint64_t max, std::uint64_t wide) {
                if (field != max && field != wide) throw Error("a zip64 end record that disagrees with the end record");
                return wide;
            };
            directory.count = take(directory.count, kMore16, GetLe64(record, 32));
            directory.size = take(directory.size, kMore32, GetLe64(record, 40));
            directory.offset = take(directory.offset, kMore32, GetLe64(record, 48));
            directory.end = at;
        }
    }
    // The directory must run from its offset exactly to the record after it, with no gap and no
    // overlap.
    if (directory.offset > directory.end || directory.size != directory.end - directory.offset) {
        throw Error("a central directory that does not end where its end record begins");
    }
    return directory;
}

// The extra fields of a header: (id, size, data) one after another, filling it exactly.
std::optional<std::span<const std::uint8_t>> FindField(std::span<const std::uint8_t> extra, std::uint16_t id,
                                                       const std::string& entry) {
    // Walks every field, so a field that overruns or a repeated wanted id is refused even when the
    // field sought was already found.
    std::optional<std::span<const std::uint8_t>> found;
    std::size_t at = 0;
    while (at < extra.size()) {
        if (extra.size() - at < 4) throw Error(Sprintf("%s has extra fields that run past their end", entry.c_str()));
        const std::uint16_t fieldId = GetLe16(extra, at);
        const std::size_t size = GetLe16(extra, at + 2);
        // The check above guarantees 4 bytes remain, so this subtraction cannot wrap.
        if (extra.size() - at - 4 < size) {
            throw Error(Sprintf("%s has extra fields that run past their end", entry.c_str()));
        }
        if (fieldId == id) {
            if (found) throw Error(Sprintf("%s has the extra field 0x%04X twice", entry.c_str(), id));
            found = extra.subspan(at + 4, size);
        }
        at += 4 + size;
    }
    return found;
}

// The sizes and offset of a header, each taken from the zip64 field where its own field
// says so, in the field's order.
struct Wide {
    std::uint64_t size;
    std::uint64_t compressedSize;
    std::uint64_t offset;
};

// Only fields holding 0xFFFFFFFF are replaced, each by the next 8 bytes of the zip64 field, in the
// order size, compressed size, offset. For example, if only the compressed size is marked, it
// takes the field's first 8 bytes.
Wide WidenFields(Wide narrow, std::span<const std::uint8_t> extra, bool hasOffset, const std::string& entry) {
    // Local headers carry no offset, so they pass hasOffset false and their offset field is never
    // widened.
    const bool needs = narrow.size == kMore32 || narrow.compressedSize == kMore32 || (hasOffset && narrow.offset == kMore32);
    if (!needs) return narrow;
    const auto field = FindField(extra, kZip64Field, entry);
    if (!field) throw Error(Sprintf("%s has no zip64 field for its sizes", entry.c_str()));
    std::size_t at = 0;
    const auto next = [&](std::uint64_t& value) {
        if (value != kMore32) return;
        if (field->size() - at < 8) throw Error(Sprintf("%s has a zip64 field too short for its sizes", entry.c_str()));
        value = GetLe64(*field, at);
        at += 8;
    };
    next(narrow.size);
    next(narrow.compressedSize);
    if (hasOffset) next(narrow.offset);
    return narrow;
}

// The name of an entry as UTF-8 text.
std::string EntryName(std::span<const std::uint8_t> raw, std::uint16_t flags, std::span<const std::uint8_t> extra,
                      const std::string& entry) {
    std::string name(raw.begin(), raw.end());
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (flags & kUtf8Name) {
        if (!IsUtf8(name)) throw Error(Sprintf("%s has a name marked as UTF-8 that is not", entry.c_str()));
        return name;
    }
    // A Unicode path field counts only when it is version 1 and its CRC matches the raw name.
    // Otherwise the raw name must be plain ASCII.
    if (const auto unicode = FindField(extra, kUnicodePathField, entry)) {
        // Version 1, the CRC-32 of the stored name, then the name in UTF-8.
        if (unicode->size() >= 5 && (*unicode)[0] == 1 &&
            GetLe32(*unicode, 1) == ::crc32(0, raw.data(), static_cast<uInt>(raw.size()))) {
            std::string text(unicode->begin() + 5, unicode->end());
            if (!IsUtf8(text)) throw Error(Sprintf("%s has a Unicode path that is not UTF-8", entry.c_str()));
            return text;
        }
    }
    if (!ascii) {
        throw Error(Sprintf("%s has a name that is neither ASCII nor marked as UTF-8 (zip it again with a tool that "
                            "writes UTF-8 names)",
                            entry.c_str()));
    }
    return name;
}

// Where an entry's bytes lie in the file, for the check that none overlap.
struct Span {
    // The entry's index is kept so that messages still name the right entry after the spans are
    // sorted.
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t index = 0;
};

// Reads the local header of `entry` at `offset` and checks it against the directory;
// sets the entry's data offset and returns where its bytes (and descriptor) end.
std::uint64_t CheckLocal(const ReadAt& readAt, std::uint64_t limit, std::uint64_t offset, std::uint16_t flags,
                         std::span<const std::uint8_t> rawName, Entry& entry, const std::string& which) {
    // limit is the directory's offset, so the local header, data and descriptor must all lie
    // before the directory.
    const std::string past = Sprintf("%s has a local header past the data", which.c_str());
    std::array<std::uint8_t, kLocalSize> header{};
    ReadExactly(readAt, limit, offset, header, past);
    if (GetLe32(header, 0) != kLocalSignature) throw Error(Sprintf("%s has no local header where it says", which.c_str()));
    const std::uint16_t localFlags = GetLe16(header, 6);
    // Only the encryption and descriptor bits, and the method, must match the central header.
    if ((localFlags & (kEncrypted | kDescriptor)) != (flags & (kEncrypted | kDescriptor)) ||
        GetLe16(header, 8) != static_cast<std::uint16_t>(entry.method)) {
        throw Error(Sprintf("%s has a local header that disagrees with the central directory", which.c_str()));
    }
    const std::size_t nameSize = GetLe16(header, 26);
    const std::size_t extraSize = GetLe16(header, 28);
    const std::vector<std::uint8_t> variable =
        ReadExactly(readAt, limit, offset + kLocalSize, nameSize + extraSize, past);
    const std::span<const std::uint8_t> localName = std::span(variable).first(nameSize);
    const std::span<const std::uint8_t> extra = std::span(variable).subspan(nameSize);
    if (!std::equal(localName.begin(), localName.end(), rawName.begin(), rawName.end())) {
        throw Error(Sprintf("%s has another name in its local header", which.c_str()));
    }
    const std::uint32_t crc = GetLe32(header, 14);
    // The CRC is at 14, the compressed size at 18 and the size at 22. Sizes are widened from the
    // local extra field.
    const Wide local = WidenFields({GetLe32(header, 22), GetLe32(header, 18), 0}, extra, false, which);
    const bool agrees = crc == entry.crc32 && local.size == entry.size && local.compressedSize == entry.compressedSize;
    // With a descriptor, the local header may leave the CRC and sizes as zero.
    const bool deferred = (flags & kDescriptor) && crc == 0 && local.size == 0 && local.compressedSize == 0;
    if (!agrees && !deferred) {
        throw Error(Sprintf("%s has a local header that disagrees with the central directory", which.c_str()));
    }
    entry.dataOffset = offset + kLocalSize + nameSize + extraSize;
    // Compared as a subtraction so that a huge compressed size cannot overflow the end offset.
    if (entry.compressedSize > limit - entry.dataOffset) throw Error(Sprintf("%s has bytes past the data", which.c_str()));
    std::uint64_t end = entry.dataOffset + entry.compressedSize;
    if (!(flags & kDescriptor)) return end;
    // The descriptor: its signature or not, then the CRC and the sizes, of 8 bytes each
    // in an entry whose local header has a zip64 field, else of 4. It must give the
    // directory's values.
    const std::size_t width = FindField(extra, kZip64Field, which) ? 8 : 4;
    std::array<std::uint8_t, 24> descriptor{};
    // Reads up to 24 bytes but never past limit. Bytes not read stay zero, and the length check
    // below skips layouts that need them.
    const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(descriptor.size(), limit - end));
    if (available > 0) readAt(end, std::span(descriptor).first(available));
    // The layout with the signature is tried first, then the one without. With 4-byte fields these
    // are 16 and 12 bytes long.
    for (const std::size_t lead : {std::size_t{4}, std::size_t{0}}) {
        const std::size_t length = lead + 4 + 2 * width;
        if (length > available || (lead == 4 && GetLe32(descriptor, 0) != kDescriptorSignature)) continue;
        const auto field = [&](std::size_t at) {
            return width == 8 ? GetLe64(descriptor, at) : std::uint64_t{GetLe32(descriptor, at)};
        };
        if (GetLe32(descriptor, lead) == entry.crc32 && field(lead + 4) == entry.compressedSize &&
            field(lead + 4 + width) == entry.size) {
            // The returned end includes the descriptor, so the overlap check sees no gap between
            // this entry and the next.
            return end + length;
        }
    }
    throw Error(Sprintf("%s has a data descriptor that disagrees with the central directory", which.c_str()));
}

// Inflates raw deflate data, given piece by piece, into at most `limit` bytes.
class Inflater {
public:
    Inflater() {
        // Negative window bits select raw deflate, with no zlib header or trailer.
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw Error("zlib could not begin inflating");
    }
    // inflateEnd runs even when ReadEntry throws mid-stream, so the zlib state is always released.
    ~Inflater() { inflateEnd(&stream_); }
    // Copying would leave two objects ending the same zlib state.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    z_stream& Stream() { return stream_; }

private:
    z_stream stream_{};
};

}  // namespace

std::vector<Entry> ReadDirectory(const ReadAt& readAt, std::uint64_t fileSize, const Limits& limits) {
    const Directory directory = FindDirectory(readAt, fileSize);
    if (directory.count > limits.maxEntries) {
        throw Error(Sprintf("%llu entries, more than the %llu taken", static_cast<unsigned long long>(directory.count),
                            static_cast<unsigned long long>(limits.maxEntries)));
    }
    // Every central header takes at least 46 bytes. Checking this before the reserves below keeps
    // a forged count from allocating for entries that cannot exist.
    if (directory.count > directory.size / kCentralSize) throw Error("more entries than its central directory holds");
    const std::vector<std::uint8_t> central =
        ReadExactly(readAt, fileSize, directory.offset, directory.size, "a central directory past the data");
    std::vector<Entry> entries;
    std::vector<Span> spans;
    entries.reserve(static_cast<std::size_t>(directory.count));
    spans.reserve(static_cast<std::size_t>(directory.count));
    std::size_t at = 0;
    for (std::uint64_t index = 0; index < directory.count; ++index) {
        const std::string which = EntryText(index);
        // at never exceeds central.size(), because it advances only after the length check below,
        // so this subtraction cannot wrap.
        if (central.size() - at < kCentralSize || GetLe32(central, at) != kCentralSignature) {
            throw Error(Sprintf("%s is not a central directory header", which.c_str()));
        }
        const std::span<const std::uint8_t> header = std::span(central).subspan(at, kCentralSize);
        const std::size_t nameSize = GetLe16(header, 28);
        const std::size_t extraSize = GetLe16(header, 30);
        const std::size_t commentSize = GetLe16(header, 32);
        if (central.size() - at - kCentralSize < nameSize + extraSize + commentSize) {
            throw Error(Sprintf("%s runs past the central directory", which.c_str()));
        }
        const std::span<const std::uint8_t> rawName = std::span(central).subspan(at + kCentralSize, nameSize);
        const std::span<const std::uint8_t> extra = std::span(central).subspan(at + kCentralSize + nameSize, extraSize);
        at += kCentralSize + nameSize + extraSize + commentSize;

        const std::uint16_t flags = GetLe16(header, 8);
        // Bits 0, 6 and 13 are all taken as encryption.
        if (flags & (kEncrypted | kStrongEncryption | kMaskedHeaders)) throw Error(Sprintf("%s is encrypted", which.c_str()));
        if (flags & kPatched) throw Error(Sprintf("%s holds patch data", which.c_str()));
        const std::uint16_t method = GetLe16(header, 10);
        if (method != static_cast<std::uint16_t>(Method::kStored) && method != static_cast<std::uint16_t>(Method::kDeflated)) {
            throw Error(Sprintf("%s is compressed by method %u, not stored or deflated", which.c_str(), method));
        }
        // The Unix mode is the upper half of the external attributes, at offset 38, and a made-by
        // high byte of 3 means Unix. A type of 0 is accepted, along with regular files and
        // directories.
        const std::uint32_t mode = GetLe32(header, 38) >> 16;
        const bool unix = (GetLe16(header, 4) >> 8) == kMadeOnUnix;
        if (unix && (mode & kTypeMask) != 0 && (mode & kTypeMask) != kRegular && (mode & kTypeMask) != kDirectory) {
            throw Error(Sprintf("%s is a link or a special file", which.c_str()));
        }
        // The starting disk must be 0, or the all-ones marker.
        if (GetLe16(header, 34) != 0 && GetLe16(header, 34) != kMore16) {
            throw Error(Sprintf("%s lies on another disk", which.c_str()));
        }
        Entry entry;
        entry.method = static_cast<Method>(method);
        entry.crc32 = GetLe32(header, 16);
        // The header holds the size at 24, the compressed size at 20 and the local header offset
        // at 42.
        const Wide wide = WidenFields({GetLe32(header, 24), GetLe32(header, 20), GetLe32(header, 42)}, extra, true, which);
        entry.size = wide.size;
        entry.compressedSize = wide.compressedSize;
        entry.name = EntryName(rawName, flags, extra, which);
        // A trailing slash marks a folder. It is removed, so the name follows the form given in
        // Entry.
        if (entry.name.ends_with('/')) {
            entry.folder = true;
            entry.name.pop_back();
            if (entry.size != 0) throw Error(Sprintf("%s is a folder with bytes in it", which.c_str()));
        }
        if (entry.size > limits.maxEntrySize) {
            throw Error(Sprintf("%s gives %llu bytes, more than the %llu taken", which.c_str(),
                                static_cast<unsigned long long>(entry.size),
                                static_cast<unsigned long long>(limits.maxEntrySize)));
        }
        if (entry.method == Method::kStored && entry.compressedSize != entry.size) {
            throw Error(Sprintf("%s is stored with two sizes", which.c_str()));
        }
        // Also sets entry.dataOffset. The span below runs from the local header to the end of the
        // data, or of the descriptor.
        const std::uint64_t end = CheckLocal(readAt, directory.offset, wide.offset, flags, rawName, entry, which);
        spans.push_back({wide.offset, end, index});
        entries.push_back(std::move(entry));
    }
    // The counted headers must fill the directory exactly.
    if (at != central.size()) throw Error("bytes after the last entry of the central directory");
    // The entries follow one another from the start of the file to the directory, each
    // on its own bytes: no entry shares bytes with another (a known zip bomb), and no
    // bytes hide before the first or after the last.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::uint64_t reached = 0;
    for (const Span& span : spans) {
        if (span.begin < reached) {
            throw Error(Sprintf("%s overlaps the bytes of another entry", EntryText(span.index).c_str()));
        }
        if (span.begin > reached) throw Error(Sprintf("bytes that belong to no entry before %s", EntryText(span.index).c_str()));
        reached = span.end;
    }
    // With no entries, reached stays 0, so the directory must then start the file.
    if (reached != directory.offset) throw Error("bytes that belong to no entry before the central directory");
    return entries;
}

std::vector<std::uint8_t> ReadEntry(const ReadAt& readAt, const Entry& entry) {
    std::vector<std::uint8_t> bytes;
    if (entry.method == Method::kStored) {
        // Stored entries were checked to have equal sizes, so exactly size bytes are read at the
        // data offset.
        bytes.resize(static_cast<std::size_t>(entry.size));
        if (!bytes.empty()) readAt(entry.dataOffset, bytes);
    } else {
        // The output grows as the data inflate, never past the declared size, so that a
        // small entry that claims to be large costs only what it really gives.
        constexpr std::size_t kPiece = std::size_t{64} << 10;
        // At most 64 KiB of input is held at a time, and less for a smaller entry.
        std::vector<std::uint8_t> input(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, entry.compressedSize)));
        Inflater inflater;
        z_stream& stream = inflater.Stream();
        std::uint64_t consumed = 0;  // compressed bytes handed to zlib
        std::size_t produced = 0;
        // Once the buffer holds the declared size, output goes to this one byte. Any byte that
        // lands here means the entry inflates past its size.
        std::array<std::uint8_t, 1> beyond{};  // where a byte past the declared size would go
        bool ended = false;
        while (!ended) {
            // Input is refilled only when zlib has taken all it was given.
            if (stream.avail_in == 0 && consumed < entry.compressedSize) {
                const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), entry.compressedSize - consumed));
                readAt(entry.dataOffset + consumed, std::span(input).first(count));
                consumed += count;
                stream.next_in = input.data();
                stream.avail_in = static_cast<uInt>(count);
            }
            // The buffer doubles, starting at 64 KiB, and is capped at the declared size. A 200
            // KiB entry grows through 64 and 128 to 200 KiB.
            if (produced == bytes.size() && bytes.size() < entry.size) {
                bytes.resize(static_cast<std::size_t>(
                    std::min<std::uint64_t>(entry.size, std::max(kPiece, bytes.size() * 2))));
            }
            const bool full = produced == bytes.size();
            stream.next_out = full ? beyond.data() : bytes.data() + produced;
            stream.avail_out = full ? static_cast<uInt>(beyond.size())
                                    : static_cast<uInt>(std::min<std::size_t>(bytes.size() - produced, kMore32));
            const uInt before = stream.avail_out;
            const uInt inBefore = stream.avail_in;
            const int result = inflate(&stream, Z_NO_FLUSH);
            const std::size_t made = before - stream.avail_out;
            if (full && made > 0) throw Error("an entry that inflates past its declared size");
            produced += made;
            if (result == Z_STREAM_END) {
                ended = true;
            } else if (result == Z_BUF_ERROR || (result == Z_OK && made == 0 && inBefore == stream.avail_in)) {
                // No progress: every byte was handed over and the stream goes on.
                if (consumed == entry.compressedSize && stream.avail_in == 0) throw Error("an entry whose deflate stream is cut short");
                if (made == 0 && inBefore == stream.avail_in) throw Error("an entry whose deflate stream does not go on");
            } else if (result != Z_OK) {
                throw Error("an entry whose deflate stream is damaged");
            }
        }
        // The stream has ended, so any compressed bytes left over, handed over or not, follow its
        // end.
        if (stream.avail_in != 0 || consumed != entry.compressedSize) {
            throw Error("an entry with bytes after the end of its deflate stream");
        }
        if (produced != entry.size) throw Error("an entry that inflates to fewer bytes than it declares");
        bytes.resize(produced);
    }
    // zlib takes uInt lengths, so the CRC runs over pieces of at most 0x7FFFFFFF bytes.
    uLong crc = ::crc32(0, nullptr, 0);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t count = std::min<std::size_t>(bytes.size() - at, kMore32 >> 1);
        crc = ::crc32(crc, bytes.data() + at, static_cast<uInt>(count));
        at += count;
    }
    if (crc != entry.crc32) throw Error("an entry whose bytes do not match their CRC-32");
    return bytes;
}

}  // namespace karstkit::zip
