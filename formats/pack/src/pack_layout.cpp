/*
 * Implements the pack's byte layout and the names around it. BuildHeader and EntryRecord write the
 * header, offset table and 16-byte records; LayoutReader reads them back, checking the header in
 * its constructor and each entry only when Head is called for it, and ReadLayout walks every entry
 * in table order. The remaining functions derive names: the pack id from a folder name, an entry
 * type from a path, the unpacked folder from the pack path, and the numbered, marker and pack file
 * names inside and beside it.
 */
#include "karstkit/pack_layout.hpp"

#include <algorithm>
#include <utility>

#include "karstkit/error.hpp"
#include "karstkit/le.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"

namespace karstkit::pack {

std::optional<std::uint32_t> PackIdFromName(std::string_view name) {
    // Only the first eight characters count, so "000000a0" and "000000a0_mods" both give 0xA0; a
    // shorter name, or a character among the eight that HexDigitValue rejects, gives nullopt.
    if (name.size() < 8) return std::nullopt;
    std::uint32_t id = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const int digit = HexDigitValue(name[i]);
        if (digit < 0) return std::nullopt;
        // Each digit shifts in four bits, most significant first; eight digits fill the 32 bits
        // exactly.
        id = (id << 4) | static_cast<std::uint32_t>(digit);
    }
    return id;
}

std::uint32_t EntryTypeFor(std::string_view relativePath) {
    // The first dot anywhere in the path counts, folders included: "a.b.dds" yields extension
    // "b.dds" and so type 2.
    const auto dot = relativePath.find('.');
    if (dot == std::string_view::npos) return kTypeOther;
    const auto extension = relativePath.substr(dot + 1);
    if (EqualsIgnoringCase(extension, "dds")) return kTypeDds;
    if (EqualsIgnoringCase(extension, "tga")) return kTypeTga;
    return kTypeOther;
}

std::vector<std::uint8_t> BuildHeader(std::uint32_t packId, std::span<const std::uint64_t> sizes) {
    constexpr std::uint64_t kLimit = 0xFFFFFFFFu;
    // The id and count take 8 bytes and the table 4 per entry, so two entries give a 16-byte
    // header; computed in 64 bits so a huge count cannot wrap.
    const std::uint64_t headerLength = 8 + 4 * std::uint64_t{sizes.size()};
    if (headerLength > kLimit) throw Error("it would reach 4 GiB");
    std::vector<std::uint8_t> header(static_cast<std::size_t>(headerLength), 0);
    PutLe32(header, kPackIdField.offset, packId);
    PutLe32(header, kCountField.offset, static_cast<std::uint32_t>(sizes.size()));
    // Worked example: sizes 100 and 50 give offsets 16 and 132 (16 plus a 16-byte record plus
    // 100), and the pack ends at 198.
    std::uint64_t running = headerLength;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The record's size field and every offset are 32 bits: the whole pack must fit.
        if (sizes[i] > kLimit || running + kRecordSize + sizes[i] > kLimit) throw Error("it would reach 4 GiB");
        PutLe32(header, kOffsetTableField.offset + 4 * i, static_cast<std::uint32_t>(running));
        running += kRecordSize + sizes[i];
    }
    return header;
}

std::array<std::uint8_t, kRecordSize> EntryRecord(std::uint32_t dataSize, std::uint32_t packId, std::uint32_t type) {
    std::array<std::uint8_t, kRecordSize> record{};
    PutLe32(record, kDataSizeField.offset, dataSize);
    PutLe32(record, kReservedField.offset, kReserved);
    PutLe32(record, kRecordPackIdField.offset, packId);
    PutLe32(record, kTypeField.offset, type);
    return record;
}

namespace {

// The bytes at the start of a pack that hold the id, the entry count and the first offset.
constexpr std::size_t kHeadSize = 12;

}  // namespace

LayoutReader::LayoutReader(std::uint64_t fileSize, ReadAt readAt) : fileSize_(fileSize), readAt_(std::move(readAt)) {
    constexpr const char* kShort = "it is shorter than 8 bytes";
    constexpr const char* kTablePastEnd = "its offset table runs past the end of the file";
    // Files of 8 to 11 bytes pass here, since an empty pack needs only its id and count.
    if (fileSize_ < 8) throw Error(kShort);
    std::array<std::uint8_t, kHeadSize> head{};
    // Only as many bytes as the file holds are read, so a short file is never asked for bytes past
    // its end; the rest of head stays zero.
    const auto headPart = std::span(head).first(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, kHeadSize)));
    ReadExactly(readAt_, fileSize_, 0, headPart, kShort);
    const std::uint32_t count = GetLe32(head, kCountField.offset);
    // An empty pack leaves headerLength_ at 0 and offsets_ empty, whatever its first-offset field
    // holds.
    if (count == 0) return;  // nothing more is read from an empty pack
    if (fileSize_ < kHeadSize) throw Error(kTablePastEnd);
    headerLength_ = GetLe32(head, kOffsetTableField.offset);
    // The first offset is taken as the header length and must cover the table: 3 entries end the
    // table at 8 + 12 = 20, so a stated length of 16 is refused.
    const std::uint64_t tableEnd = kOffsetTableField.offset + 4 * std::uint64_t{count};
    if (headerLength_ < tableEnd) {
        throw Error(Sprintf("its header length %u is too small for %u entries", headerLength_, count));
    }
    // With tableEnd <= headerLength_ <= fileSize_, the table read below lies inside the file.
    if (headerLength_ > fileSize_) throw Error(kTablePastEnd);
    // The table lies inside the file, so it is never larger than the file.
    const std::vector<std::uint8_t> table =
        ReadExactly(readAt_, fileSize_, kOffsetTableField.offset, 4 * std::uint64_t{count}, kTablePastEnd);
    offsets_.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) offsets_[i] = GetLe32(table, 4 * std::size_t{i});
}

EntryHead LayoutReader::Head(std::uint32_t index) const {
    EntryHead head;
    PackEntry& entry = head.entry;
    // at() throws std::out_of_range for an index at or past Count() instead of reading past
    // offsets_.
    entry.offset = offsets_.at(index);
    // The record and the four bytes behind it, as far as the file holds them, in one
    // read: planning a pack's entries reads no more of it than that.
    std::array<std::uint8_t, kRecordSize + 4> bytes{};
    // present is the number of bytes from the record's offset to the end of the file, 0 when the
    // offset lies at or past the end; the read takes up to 20 of them.
    const std::uint64_t present = fileSize_ - std::min<std::uint64_t>(fileSize_, entry.offset);
    const auto part = std::span(bytes).first(static_cast<std::size_t>(std::min<std::uint64_t>(present, bytes.size())));
    // Fewer than 16 present bytes cannot hold the record, so the entry is refused before anything
    // is read.
    if (part.size() < kRecordSize) throw Error(Sprintf("entry %u lies past the end of the file", index));
    readAt_(entry.offset, part);
    std::copy_n(bytes.begin(), kRecordSize, head.record.begin());
    entry.size = GetLe32(bytes, kDataSizeField.offset);
    // DataOffset is 64-bit, so offset + 16 + size cannot wrap: a record at 16 with size 100 needs
    // a file of at least 132 bytes.
    if (entry.DataOffset() + entry.size > fileSize_) {
        throw Error(Sprintf("the data of entry %u runs past the end of the file", index));
    }
    // Because the data lies inside the file, the part read covers its first min(size, 4) bytes; an
    // entry of size 2 keeps two.
    head.firstSize = std::min<std::size_t>(entry.size, head.first.size());
    std::copy_n(bytes.begin() + kRecordSize, head.firstSize, head.first.begin());
    return head;
}

Layout ReadLayout(std::uint64_t fileSize, const ReadAt& readAt) {
    const LayoutReader reader(fileSize, readAt);
    Layout layout;
    layout.headerLength = reader.HeaderLength();
    layout.entries.reserve(reader.Count());
    // A refusal from any entry propagates out of ReadLayout, so it returns either every entry or
    // nothing.
    for (std::uint32_t i = 0; i < reader.Count(); ++i) layout.entries.push_back(reader.Entry(i));
    return layout;
}

// ReadAtBytes serves the reads from the span itself, so bytes held in memory go through the same
// checks as a file.
Layout ReadLayout(std::span<const std::uint8_t> pack) { return ReadLayout(pack.size(), ReadAtBytes(pack)); }

std::string OutputFolderFor(std::string_view packPath) {
    // Where the pack's own file name begins: after the last folder separator, or after
    // a drive prefix ("C:000000a0.pack") when there is none.
    std::size_t nameStart = packPath.find_last_of("/\\");
    if (nameStart != std::string_view::npos) {
        ++nameStart;
    } else {
        const bool drive = packPath.size() >= 2 && packPath[1] == ':' &&
                           ((packPath[0] >= 'A' && packPath[0] <= 'Z') || (packPath[0] >= 'a' && packPath[0] <= 'z'));
        // "C:000000a0.pack" starts its name at 2 and gives "C:000000a0"; a path with neither
        // separator nor drive starts at 0.
        nameStart = drive ? 2 : 0;
    }
    // The search starts one past the name's first character, so a leading dot is kept; a name with
    // no later dot keeps the whole path, so "dir/.pack" stays "dir/.pack".
    const auto dot = packPath.size() > nameStart + 1 ? packPath.find('.', nameStart + 1) : std::string_view::npos;
    return std::string(packPath.substr(0, dot));
}

std::string_view ExtensionFor(std::span<const std::uint8_t> data) {
    // Data shorter than four bytes is always "bin".
    if (data.size() < 4) return "bin";
    const std::uint32_t magic = GetLe32(data, 0);
    if (magic == 0x20534444u) return "dds";  // "DDS "
    if (magic == 0x00020000u) return "tga";  // no image id, no colour map, uncompressed true colour
    return "bin";
}

std::string NumberedName(std::uint32_t index, std::string_view extension) {
    std::string name;
    // Width 4 gives the "%04u" form the header documents, so entry 7 with "dds" becomes
    // "0007.dds".
    AppendDecimal(name, index, 4);
    name += '.';
    name += extension;
    return name;
}

std::string EntryFileName(std::string_view folder, std::uint32_t index, std::span<const std::uint8_t> data) {
    std::string name(folder);
    name += '\\';
    name += NumberedName(index, ExtensionFor(data));
    return name;
}

bool WantsMarker(std::string_view packPath) {
    // The pack's own name: "mods_yz2/000000b1.pack" is a ".pack" as any other.
    return LastComponent(packPath).find("yz2") != std::string_view::npos;
}

std::string MarkerFileName(std::string_view folder) { return std::string(folder) + "-yz2.txt"; }

std::string UnfinishedMarkerName(std::string_view folder) { return std::string(folder) + "\\.unfinished"; }

std::string PackFileName(std::string_view folder, bool withMarker) {
    // The marked name contains "yz2", so WantsMarker accepts it, and OutputFolderFor turns
    // "F.pack.yz2" or "F.pack" back into "F" when F's own name has no dot after its first
    // character.
    return std::string(folder) + (withMarker ? ".pack.yz2" : ".pack");
}

}  // namespace karstkit::pack
