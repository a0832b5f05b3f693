/*
 * Reads and writes EVD archives: a header block of at least 80 bytes, one 64-byte table entry per
 * member (a 48-byte name field, a 32-bit little-endian data offset and size, and 8 more bytes
 * written as zeros), a zero gap, then the member data. EvdTableEnd and ReadEvdTable validate the
 * head and table. CutsceneLayout turns the table into named members ordered by offset, each
 * running to the next member's offset. ReadEvdMembers slices member bytes from that layout, and
 * the write side hands out offsets in a placement order, emits the table and appends the data in
 * that same order.
 */
#include "karst/evd.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include "karst/dir.hpp"
#include "karst/error.hpp"
#include "karst/le.hpp"

namespace karst::evd {

// Checks only the fixed head: the length must fit in 32 bits, kMinHeaderLength bytes must be
// present, the count non-negative and the table inside the file. The sum is taken in 64 bits so a
// count near 2^31 cannot wrap; a header length of 80 with three entries ends the table at 80 + 3 ×
// 64 = 272.
std::uint64_t EvdTableEnd(std::span<const std::uint8_t> start, std::uint64_t fileLength) {
    if (fileLength > std::numeric_limits<std::uint32_t>::max()) throw Error("the file is larger than 4 GiB");
    if (fileLength < kMinHeaderLength || start.size() < kMinHeaderLength) {
        throw Error("the file is shorter than an EVD header");
    }
    const std::int32_t fileCount = GetLe32Signed(start, kFileCountOffset);
    const std::uint32_t headerLength = GetLe32(start, kHeaderLengthOffset);
    if (fileCount < 0) throw Error("the file count is negative");
    if (headerLength < kMinHeaderLength) throw Error("the header length is below 80");
    const std::uint64_t tableEnd = headerLength + kEntrySize * static_cast<std::uint64_t>(fileCount);
    if (tableEnd > fileLength) throw Error("the header or member table runs past the end of the file");
    return tableEnd;
}

// head must hold every byte up to the table end, as a whole file passed by ReadEvdLayout does.
// DataSize is kept but never checked; an offset equal to fileLength is accepted for an empty last
// member.
EvdTable ReadEvdTable(std::span<const std::uint8_t> head, std::uint64_t fileLength) {
    const std::uint64_t tableEnd = EvdTableEnd(head, fileLength);
    if (head.size() < tableEnd) throw Error("the header or member table runs past the end of the file");
    EvdTable table;
    table.fileLength = fileLength;
    table.fileCount = GetLe32Signed(head, kFileCountOffset);
    table.headerLength = GetLe32(head, kHeaderLengthOffset);
    table.headerBlock.assign(head.begin(), head.begin() + table.headerLength);
    table.entries.resize(static_cast<std::size_t>(table.fileCount));
    // Starting at fileLength makes an empty table's gap run to the end of the file, e.g. 130 − 80
    // = 50.
    std::uint64_t smallestStart = fileLength;
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        const std::size_t at = table.headerLength + kEntrySize * i;
        auto& entry = table.entries[i];
        std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(at), kNameFieldSize, entry.nameField.begin());
        entry.dataOffset = GetLe32(head, at + kNameFieldSize);
        entry.dataSize = GetLe32(head, at + kNameFieldSize + 4);
        if (entry.dataOffset > fileLength) throw Error("a member's data offset lies past the end of the file");
        if (entry.dataOffset < tableEnd) throw Error("a member's data offset lies inside the header or member table");
        smallestStart = std::min<std::uint64_t>(smallestStart, entry.dataOffset);
    }
    // smallestStart is at least tableEnd by the check above, so this cannot underflow; the cap
    // keeps the gap within the signed 32-bit field.
    const std::uint64_t padding = smallestStart - tableEnd;
    if (padding > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        throw Error("the gap before the member data is larger than 2 GiB");
    }
    table.headerPaddingSize = static_cast<std::int32_t>(padding);
    return table;
}

CutsceneName ParseCutsceneName(const NameField& field) {
    // The dot must come before any zero byte and at index kMaxDotPosition or below; the name then
    // keeps at most three bytes after it, stopping early at a zero.
    std::size_t dot = 0;
    while (dot <= kMaxDotPosition && field[dot] != '.' && field[dot] != 0) ++dot;
    if (dot > kMaxDotPosition || field[dot] != '.') throw Error("a member name has no '.' in its first 44 bytes");
    std::size_t end = dot + 1;
    while (end < dot + 4 && field[end] != 0) ++end;
    CutsceneName result;
    result.name.assign(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(end));
    // The byte four past the dot is the tail byte even when the extension is shorter, so
    // "abc.DDSX" gives "abc.DDS" with 'X' and "a.b.BIN" gives "a.b.B" with 'I'.
    result.tailByte = field[dot + 4];
    return result;
}

// The reverse of ParseCutsceneName for names ending in a three-byte extension: the tail byte goes
// right after the name, so a 47-byte name leaves no zero terminator.
NameField CutsceneNameField(std::string_view name, std::uint8_t tailByte) {
    if (name.size() > kNameFieldSize - 1) throw Error("the member name " + std::string(name) + " is longer than 47 bytes");
    NameField field{};
    std::copy(name.begin(), name.end(), field.begin());
    field[name.size()] = tailByte;
    return field;
}

bool IsTplName(std::string_view name) { return HasDotExtension(name, "TPL"); }

// Orders table positions by offset as an exchange sort would. Sorted or tie-free input gives the
// same result through the fast paths; only ties out of order run the quadratic loop, which swaps
// on strict less-than, so {5, 5, 3} swaps positions 0 and 2 once and yields {2, 1, 0}.
std::vector<std::uint32_t> PlacementOrder(std::span<const std::uint32_t> offsets) {
    std::vector<std::uint32_t> order(offsets.size());
    std::iota(order.begin(), order.end(), 0u);
    if (std::is_sorted(offsets.begin(), offsets.end())) return order;  // the exchange sort swaps nothing

    std::vector<std::uint32_t> sorted(offsets.begin(), offsets.end());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) {
        // Without ties every sort gives the same order.
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return offsets[a] < offsets[b]; });
        return order;
    }
    // Ties: the exchange sort itself decides their order. It takes time quadratic in the
    // member count, so tables far beyond any real cutscene are refused rather than sorted.
    if (offsets.size() > kMaxTiedSortMembers) {
        throw Error("too many members (" + std::to_string(offsets.size()) +
                    ") with shared data offsets out of order to place them");
    }
    std::vector<std::uint32_t> keys(offsets.begin(), offsets.end());
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            if (keys[j] < keys[i]) {
                std::swap(keys[i], keys[j]);
                std::swap(order[i], order[j]);
            }
        }
    }
    return order;
}

EvdLayout ReadEvdLayout(std::span<const std::uint8_t> file) { return CutsceneLayout(ReadEvdTable(file, file.size())); }

// Takes the table by value so its header block can be moved; a malformed name field throws from
// ParseCutsceneName.
EvdLayout CutsceneLayout(EvdTable table) {
    EvdLayout layout;
    layout.headerBlock = std::move(table.headerBlock);
    layout.fileCount = table.fileCount;
    layout.headerLength = table.headerLength;
    layout.fileLength = table.fileLength;
    layout.headerPaddingSize = table.headerPaddingSize;

    std::vector<std::uint32_t> offsets;
    offsets.reserve(table.entries.size());
    layout.members.reserve(table.entries.size());
    for (const auto& entry : table.entries) {
        auto name = ParseCutsceneName(entry.nameField);
        layout.members.push_back({std::move(name.name), name.tailByte, entry.dataOffset, 0});
        offsets.push_back(entry.dataOffset);
    }
    layout.placement = PlacementOrder(offsets);
    // Each extent runs to the next placed member's offset, the last to the end of the file;
    // placement is non-decreasing in offset, so the difference never goes negative and a member
    // tied with the next gets 0.
    for (std::size_t k = 0; k < layout.placement.size(); ++k) {
        auto& member = layout.members[layout.placement[k]];
        const std::uint64_t end =
            k + 1 < layout.placement.size() ? layout.members[layout.placement[k + 1]].dataOffset : layout.fileLength;
        member.extent = static_cast<std::uint32_t>(end - member.dataOffset);
    }
    return layout;
}

// textureRefs holds one 8-byte record per texture; the pack id is the first record's first word
// and TextureNumber reads the second word of the chosen record.
std::uint32_t TplMember::PackId() const { return GetLe32(textureRefs, 0); }

std::uint32_t TplMember::TextureNumber(std::uint32_t entry) const {
    return GetLe32(textureRefs, static_cast<std::size_t>(entry) * 8 + 4);
}

// The head is a word, the texture count T and a word, followed by tables of 8, 36 and 8 bytes per
// texture, 52 × T in all, then fill. The end is computed in 64 bits so a huge T is refused instead
// of wrapping. The spans point into member, which must outlive the result; only the fill's length
// is kept.
TplMember ReadTplMember(std::span<const std::uint8_t> member) {
    if (member.size() < 12) throw Error("a TPL member is shorter than its 12-byte head");
    TplMember tpl;
    tpl.word0 = GetLe32(member, 0);
    tpl.textureCount = GetLe32(member, 4);
    tpl.word2 = GetLe32(member, 8);
    const std::uint64_t t = tpl.textureCount;
    const std::uint64_t tablesEnd = 12 + 52 * t;
    if (tablesEnd > member.size()) throw Error("a TPL member is shorter than its texture tables");
    tpl.tableA = member.subspan(12, 8 * t);
    tpl.tableB = member.subspan(12 + 8 * t, 36 * t);
    tpl.textureRefs = member.subspan(12 + 44 * t, 8 * t);
    tpl.fill = member.size() - tablesEnd;
    return tpl;
}

std::vector<std::uint8_t> WriteTplMember(const TplMember& tpl) {
    std::vector<std::uint8_t> out;
    out.reserve(12 + tpl.tableA.size() + tpl.tableB.size() + tpl.textureRefs.size() + tpl.fill);
    AppendLe32(out, tpl.word0);
    AppendLe32(out, tpl.textureCount);
    AppendLe32(out, tpl.word2);
    out.insert(out.end(), tpl.tableA.begin(), tpl.tableA.end());
    out.insert(out.end(), tpl.tableB.begin(), tpl.tableB.end());
    out.insert(out.end(), tpl.textureRefs.begin(), tpl.textureRefs.end());
    out.resize(out.size() + tpl.fill, 0);
    return out;
}

// Items are indexed by table position and cut from file by the layout's offsets and extents, so
// file must be the archive the layout came from; TPL errors gain the member's name.
std::vector<MemberData> ReadEvdMembers(std::span<const std::uint8_t> file, const EvdLayout& layout) {
    std::vector<MemberData> data(layout.members.size());
    for (const std::uint32_t position : layout.placement) {
        const auto& member = layout.members[position];
        auto& item = data[position];
        item.bytes = file.subspan(member.dataOffset, member.extent);
        if (IsTplName(member.name)) {
            try {
                item.tpl = ReadTplMember(item.bytes);
            } catch (const Error& error) {
                throw Error(std::string(error.what()) + " (" + member.name + ")");
            }
        }
    }
    return data;
}

// True only when order has n entries holding each of 0 … n − 1 exactly once.
bool IsPermutation(std::span<const std::uint32_t> order, std::size_t n) {
    if (order.size() != n) return false;
    std::vector<bool> seen(n, false);
    for (const std::uint32_t position : order) {
        if (position >= n || seen[position]) return false;
        seen[position] = true;
    }
    return true;
}

// Offsets are consecutive in placement order but stored by table position; each start must fit in
// 32 bits, while the final end may reach exactly 2^32.
std::vector<std::uint32_t> AssignOffsets(std::span<const EvdWriteEntry> entries,
                                         std::span<const std::uint32_t> placement, std::uint64_t dataStart) {
    std::vector<std::uint32_t> offsets(entries.size(), 0);
    std::uint64_t next = dataStart;
    for (const std::uint32_t position : placement) {
        if (next > std::numeric_limits<std::uint32_t>::max()) throw Error("the archive would be larger than 4 GiB");
        offsets[position] = static_cast<std::uint32_t>(next);
        next += entries[position].size;
    }
    if (next > std::uint64_t{1} << 32) throw Error("the archive would be larger than 4 GiB");
    return offsets;
}

// Offsets are indexed by table position; with an empty header block and zero padding the result is
// the table alone.
std::vector<std::uint8_t> BuildEvdHead(std::span<const std::uint8_t> headerBlock,
                                       std::span<const EvdWriteEntry> entries,
                                       std::span<const std::uint32_t> offsets, std::uint32_t padding) {
    std::vector<std::uint8_t> out;
    out.reserve(headerBlock.size() + kEntrySize * entries.size() + padding);
    out.insert(out.end(), headerBlock.begin(), headerBlock.end());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out.insert(out.end(), entries[i].nameField.begin(), entries[i].nameField.end());
        AppendLe32(out, offsets[i]);
        AppendLe32(out, entries[i].size);
        out.resize(out.size() + 8, 0);
    }
    out.resize(out.size() + padding, 0);
    return out;
}

// blocks[i] must hold exactly entries[i].size bytes, since the offsets come from the sizes while
// the data comes from the blocks.
std::vector<std::uint8_t> WriteEvdArchive(std::span<const std::uint8_t> headerBlock,
                                          std::span<const EvdWriteEntry> entries,
                                          std::span<const std::uint32_t> placement, std::uint32_t padding,
                                          std::span<const std::span<const std::uint8_t>> blocks) {
    const std::uint64_t dataStart = headerBlock.size() + kEntrySize * entries.size() + padding;
    const auto offsets = AssignOffsets(entries, placement, dataStart);
    auto out = BuildEvdHead(headerBlock, entries, offsets, padding);
    for (const std::uint32_t position : placement) {
        out.insert(out.end(), blocks[position].begin(), blocks[position].end());
    }
    return out;
}

}  // namespace karst::evd
