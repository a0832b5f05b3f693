/*
 * Reads and writes the head of an EVD archive. EvdTableEnd checks the first 80 bytes and gives how
 * far the header block and member table reach; ReadEvdTable decodes them and works out the padding
 * before the first member's data. The overload that reads through readAt reads 80 bytes, checks
 * them, and only then reads the whole head. On the writing side, WriteEvdArchive runs
 * AssignOffsets, then BuildEvdHead, then appends the member blocks, and every refusal is thrown as
 * an Error carrying a short reason.
 */
#include "karstkit/evd_layout.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include "karstkit/error.hpp"
#include "karstkit/le.hpp"
#include "karstkit/text.hpp"

namespace karstkit::evd {

std::uint64_t EvdTableEnd(std::span<const std::uint8_t> start, std::uint64_t fileLength) {
    if (fileLength > std::numeric_limits<std::uint32_t>::max()) throw Error("the file is larger than 4 GiB");
    // Both the file and the bytes handed in must hold 80 bytes, because the count at 72 and the
    // length at 76 are read from them.
    if (fileLength < kMinHeaderLength || start.size() < kMinHeaderLength) {
        throw Error("the file is shorter than an EVD header");
    }
    const std::int32_t fileCount = GetLe32Signed(start, kFileCountOffset);
    const std::uint32_t headerLength = GetLe32(start, kHeaderLengthOffset);
    // A negative count is refused before it is widened, so it can never turn into a huge unsigned
    // table size.
    if (fileCount < 0) throw Error("the file count is negative");
    if (headerLength < kMinHeaderLength) throw Error("the header length is below 80");
    // The sum is taken in 64 bits and stays below 2^38, so it cannot wrap before the check. For
    // example, HeaderLength 80 with 3 entries gives 80 + 192 = 272.
    const std::uint64_t tableEnd = headerLength + kEntrySize * static_cast<std::uint64_t>(fileCount);
    if (tableEnd > fileLength) throw Error("the header or member table runs past the end of the file");
    return tableEnd;
}

EvdTable ReadEvdTable(std::span<const std::uint8_t> head, std::uint64_t fileLength) {
    const std::uint64_t tableEnd = EvdTableEnd(head, fileLength);
    // EvdTableEnd only checks the file's length, so this separately checks that the caller's
    // buffer really holds the whole table.
    if (head.size() < tableEnd) throw Error("the header or member table runs past the end of the file");
    EvdTable table;
    table.fileLength = fileLength;
    table.fileCount = GetLe32Signed(head, kFileCountOffset);
    table.headerLength = GetLe32(head, kHeaderLengthOffset);
    // The header block keeps all HeaderLength bytes, including the count and length fields
    // themselves.
    table.headerBlock.assign(head.begin(), head.begin() + table.headerLength);
    table.entries.resize(static_cast<std::size_t>(table.fileCount));
    // Starting from the file length means that with no entries the padding is everything after the
    // table.
    std::uint64_t smallestStart = fileLength;
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        const std::size_t at = table.headerLength + kEntrySize * i;
        auto& entry = table.entries[i];
        std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(at), kNameFieldSize, entry.nameField.begin());
        entry.dataOffset = GetLe32(head, at + kNameFieldSize);
        entry.dataSize = GetLe32(head, at + kNameFieldSize + 4);
        if (entry.dataOffset > fileLength) throw Error("a member's data offset lies past the end of the file");
        // Because every offset is at least tableEnd, the subtraction below cannot wrap. DataSize
        // is not checked here.
        if (entry.dataOffset < tableEnd) throw Error("a member's data offset lies inside the header or member table");
        smallestStart = std::min<std::uint64_t>(smallestStart, entry.dataOffset);
    }
    // For example, a table ending at 272 whose smallest offset is 288 gives a padding of 16.
    const std::uint64_t padding = smallestStart - tableEnd;
    if (padding > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        throw Error("the gap before the member data is larger than 2 GiB");
    }
    table.headerPaddingSize = static_cast<std::int32_t>(padding);
    return table;
}

EvdTable ReadEvdTable(std::uint64_t fileLength, const ReadAt& readAt, const std::function<void()>& headerChecked) {
    // A file shorter than 80 bytes is read whole, so that EvdTableEnd can refuse it by its real
    // length.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(fileLength, kMinHeaderLength)));
    readAt(0, head);
    const std::uint64_t tableEnd = EvdTableEnd(head, fileLength);
    if (headerChecked) headerChecked();
    // The buffer grows to exactly tableEnd and is read again from offset 0, so the first 80 bytes
    // are fetched twice and the head ends up in one buffer.
    head.resize(static_cast<std::size_t>(tableEnd));
    readAt(0, head);
    return ReadEvdTable(head, fileLength);
}

namespace {

Error TooLarge() { return Error("the archive would be larger than 4 GiB"); }

}  // namespace

std::uint32_t DataSizeFor(std::uint64_t length) {
    if (length > std::numeric_limits<std::uint32_t>::max()) throw TooLarge();
    return static_cast<std::uint32_t>(length);
}

bool IsPermutation(std::span<const std::uint32_t> order, std::size_t n) {
    if (order.size() != n) return false;
    // One flag per position catches a repeated value, and the bound check catches a value of n or
    // more.
    std::vector<bool> seen(n, false);
    for (const std::uint32_t position : order) {
        if (position >= n || seen[position]) return false;
        seen[position] = true;
    }
    return true;
}

std::vector<std::uint32_t> AssignOffsets(std::span<const EvdWriteEntry> entries,
                                         std::span<const std::uint32_t> placement, std::uint64_t dataStart) {
    // An entry that placement does not name keeps offset 0.
    std::vector<std::uint32_t> offsets(entries.size(), 0);
    std::uint64_t next = dataStart;
    for (const std::uint32_t position : placement) {
        // Each offset must fit in 32 bits when it is handed out. Only the end check below allows
        // exactly 2^32, a last block ending on the 4 GiB boundary.
        if (next > std::numeric_limits<std::uint32_t>::max()) throw TooLarge();
        offsets[position] = static_cast<std::uint32_t>(next);
        // For example, dataStart 272 with sizes 10 and 5 and placement [1, 0] gives offsets[1] =
        // 272, offsets[0] = 282, and an end of 287.
        next += entries[position].size;
    }
    if (next > std::uint64_t{1} << 32) throw TooLarge();
    return offsets;
}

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
        // The 8 reserved bytes are written as zeros, making each entry 48 + 4 + 4 + 8 = 64 bytes.
        out.resize(out.size() + 8, 0);
    }
    out.resize(out.size() + padding, 0);
    return out;
}

std::vector<std::uint8_t> WriteEvdArchive(std::span<const std::uint8_t> headerBlock,
                                          std::span<const EvdWriteEntry> entries,
                                          std::span<const std::uint32_t> placement, std::uint32_t padding,
                                          std::span<const std::span<const std::uint8_t>> blocks) {
    // Data starts right after the head. For example, an 80-byte header block with 2 entries and 16
    // bytes of padding gives 80 + 128 + 16 = 224.
    const std::uint64_t dataStart = headerBlock.size() + kEntrySize * entries.size() + padding;
    const auto offsets = AssignOffsets(entries, placement, dataStart);
    auto out = BuildEvdHead(headerBlock, entries, offsets, padding);
    // Blocks are indexed by table position but appended in placement order, which is the order in
    // which AssignOffsets handed out the offsets.
    for (const std::uint32_t position : placement) {
        out.insert(out.end(), blocks[position].begin(), blocks[position].end());
    }
    return out;
}

}  // namespace karstkit::evd
