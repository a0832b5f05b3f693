/*
 * Converts between a texture pack's bytes and plain values. The writing half turns a folder name,
 * file paths and file sizes into the header, offset table and 16-byte records. The reading half
 * checks a whole or partial pack and yields each entry's record offset and data size. ReadLayout
 * runs the readers in order: ParseHeader, then ParseOffsets, then ParseRecord for each entry, each
 * checking bounds with 64-bit sums. The naming helpers derive the output folder, numbered entry
 * files and marker names from a pack path.
 */
#include "pack_format.hpp"

#include <algorithm>

#include "karst/error.hpp"
#include "karst/le.hpp"
#include "karst/text.hpp"

namespace karst::pack {

// Only the first eight characters count, so "000000a0" and "000000a0_extra" both give 0xA0 (160),
// while "0000a0" is too short and gives nullopt.
std::optional<std::uint32_t> PackIdFromName(std::string_view name) {
    if (name.size() < 8) return std::nullopt;
    std::uint32_t id = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const int digit = HexDigitValue(name[i]);
        if (digit < 0) return std::nullopt;
        id = (id << 4) | static_cast<std::uint32_t>(digit);
    }
    return id;
}

std::uint32_t EntryTypeFor(std::string_view relativePath) {
    const auto dot = relativePath.find('.');
    if (dot == std::string_view::npos) return kTypeOther;
    const auto extension = relativePath.substr(dot + 1);
    if (EqualsIgnoringCase(extension, "dds")) return kTypeDds;
    if (EqualsIgnoringCase(extension, "tga")) return kTypeTga;
    return kTypeOther;
}

std::vector<std::uint8_t> BuildHeader(std::uint32_t packId, std::span<const std::uint64_t> sizes) {
    constexpr std::uint64_t kLimit = 0xFFFFFFFFu;
    // Computed in 64 bits so a huge count cannot wrap. With sizes {100, 50} the header is 16
    // bytes, the offsets are 16 and 16+16+100 = 132, and the pack ends at 132+16+50 = 198.
    const std::uint64_t headerLength = 8 + 4 * std::uint64_t{sizes.size()};
    if (headerLength > kLimit) throw Error("it would reach 4 GiB");
    std::vector<std::uint8_t> header(static_cast<std::size_t>(headerLength), 0);
    PutLe32(header, 0, packId);
    PutLe32(header, 4, static_cast<std::uint32_t>(sizes.size()));
    std::uint64_t running = headerLength;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The record's size field and every offset are 32 bits: the whole pack must fit.
        if (sizes[i] > kLimit || running + kRecordSize + sizes[i] > kLimit) throw Error("it would reach 4 GiB");
        PutLe32(header, 8 + 4 * i, static_cast<std::uint32_t>(running));
        running += kRecordSize + sizes[i];
    }
    return header;
}

std::array<std::uint8_t, kRecordSize> EntryRecord(std::uint32_t dataSize, std::uint32_t packId, std::uint32_t type) {
    std::array<std::uint8_t, kRecordSize> record{};
    PutLe32(record, 0, dataSize);
    PutLe32(record, 4, kReserved);
    PutLe32(record, 8, packId);
    PutLe32(record, 12, type);
    return record;
}

PackHeader ParseHeader(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
    if (fileSize < 8 || head.size() < 8) throw Error("it is shorter than 8 bytes");
    PackHeader header;
    header.count = GetLe32(head, 4);
    if (header.count == 0) return header;  // nothing more is read from an empty pack
    if (fileSize < kHeadSize || head.size() < kHeadSize) throw Error("its offset table runs past the end of the file");
    // Bytes 8 to 11, the first entry's offset, serve as the header length; with count 3 it must be
    // at least 20 and no more than the file size.
    header.headerLength = GetLe32(head, 8);
    const std::uint64_t tableEnd = 8 + 4 * std::uint64_t{header.count};
    if (header.headerLength < tableEnd) {
        throw Error(Sprintf("its header length %u is too small for %u entries", header.headerLength, header.count));
    }
    if (header.headerLength > fileSize) throw Error("its offset table runs past the end of the file");
    return header;
}

std::vector<std::uint32_t> ParseOffsets(std::span<const std::uint8_t> table, std::uint32_t count) {
    // Dividing the available bytes, instead of multiplying the count, keeps a count near 2^32 from
    // overflowing the comparison.
    if (table.size() / 4 < count) throw Error("its offset table runs past the end of the file");
    std::vector<std::uint32_t> offsets(count);
    for (std::uint32_t i = 0; i < count; ++i) offsets[i] = GetLe32(table, 4 * std::size_t{i});
    return offsets;
}

std::uint32_t ParseRecord(std::span<const std::uint8_t> record, std::uint32_t index, std::uint32_t offset,
                          std::uint64_t fileSize) {
    // Widening the offset to 64 bits keeps offset + 16 from wrapping; an empty or short span means
    // the end of the file cut the record off.
    if (record.size() < kRecordSize || std::uint64_t{offset} + kRecordSize > fileSize) {
        throw Error(Sprintf("entry %u lies past the end of the file", index));
    }
    const std::uint32_t size = GetLe32(record, 0);
    if (std::uint64_t{offset} + kRecordSize + size > fileSize) {
        throw Error(Sprintf("the data of entry %u runs past the end of the file", index));
    }
    return size;
}

std::vector<PackEntry> ReadLayout(std::span<const std::uint8_t> pack) {
    const auto header = ParseHeader(pack.first(std::min(pack.size(), kHeadSize)), pack.size());
    if (header.count == 0) return {};
    // ParseHeader ensured that 8 + 4·count <= headerLength <= pack size, so this span lies inside
    // the pack and holds the whole table.
    const auto offsets = ParseOffsets(pack.subspan(8, header.headerLength - 8), header.count);
    std::vector<PackEntry> entries;
    entries.reserve(offsets.size());
    for (std::uint32_t i = 0; i < header.count; ++i) {
        const std::uint32_t offset = offsets[i];
        // An offset at or past the end yields an empty span, and one near the end yields a short
        // span; ParseRecord rejects both, naming the entry's index.
        const auto record = offset < pack.size() ? pack.subspan(offset, std::min(pack.size() - offset, kRecordSize))
                                                 : std::span<const std::uint8_t>();
        entries.push_back({offset, ParseRecord(record, i, offset, pack.size())});
    }
    return entries;
}

std::string OutputFolderFor(std::string_view packPath) {
    // Searching from index 1 keeps a leading dot in the name: "textures.pack" gives "textures",
    // ".hidden.pack" gives ".hidden", and a path with no later dot is returned whole.
    const auto dot = packPath.size() > 1 ? packPath.find('.', 1) : std::string_view::npos;
    return std::string(packPath.substr(0, dot));
}

std::string_view ExtensionFor(std::span<const std::uint8_t> data) {
    // Entries shorter than four bytes carry no signature and are saved as .bin.
    if (data.size() < 4) return "bin";
    const std::uint32_t magic = GetLe32(data, 0);
    if (magic == 0x20534444u) return "dds";  // "DDS "
    if (magic == 0x00020000u) return "tga";  // no image id, no colour map, uncompressed true colour
    return "bin";
}

std::string EntryFileName(std::string_view folder, std::uint32_t index, std::span<const std::uint8_t> data) {
    std::string name(folder);
    // Entry 7 becomes "<folder>\0007.<ext>"; numbers past 9999 simply get more digits.
    name += Sprintf("\\%04u.", index);
    name += ExtensionFor(data);
    return name;
}

bool WantsMarker(std::string_view packPath) { return packPath.find("yz2") != std::string_view::npos; }

std::string MarkerFileName(std::string_view folder) { return std::string(folder) + "-yz2.txt"; }

std::string UnfinishedMarkerName(std::string_view folder) { return std::string(folder) + "\\.unfinished"; }

std::string PackFileName(std::string_view folder, bool withMarker) {
    return std::string(folder) + (withMarker ? ".pack.yz2" : ".pack");
}

}  // namespace karst::pack
