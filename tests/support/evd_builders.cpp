/*
 * Builds EVD archive bytes by hand: an 80-byte header block, a table of 64-byte entries, then
 * padding and member data. RawEvdArchive writes entries and data exactly as given.
 * LaidOutEvdArchive computes each member's offset from the placement order so the data lie back to
 * back.
 */
#include "evd_builders.hpp"

#include <algorithm>
#include <numeric>

#include "karstkit/le.hpp"

namespace karstkit::test {

namespace {

constexpr std::size_t kHeaderLength = 80;
constexpr std::size_t kFieldSize = 48;

Bytes HeaderBlock(std::uint8_t fill, std::int32_t fileCount) {
    Bytes file(kHeaderLength, fill);
    // FileCount at byte 72 and the header length at byte 76, both little-endian; a negative count
    // is stored as its two's-complement bits.
    PutLe32(file, 72, static_cast<std::uint32_t>(fileCount));
    PutLe32(file, 76, static_cast<std::uint32_t>(kHeaderLength));
    return file;
}

void AppendEntry(Bytes& file, const std::string& field, std::uint32_t offset, std::uint32_t size) {
    Bytes bytes(kFieldSize, 0);
    std::copy_n(field.begin(), std::min(field.size(), kFieldSize), bytes.begin());
    file.insert(file.end(), bytes.begin(), bytes.end());
    AppendLe32(file, offset);
    AppendLe32(file, size);
    // Each entry is 64 bytes: the 48-byte name field (longer fields are cut), offset, size and 8
    // zero bytes.
    file.resize(file.size() + 8, 0);
}

}  // namespace

Bytes RawEvdArchive(const std::vector<RawEvdEntry>& entries, const RawEvdOptions& options) {
    Bytes file = HeaderBlock(options.headerFill, options.fileCount.value_or(static_cast<std::int32_t>(entries.size())));
    for (const auto& entry : entries) AppendEntry(file, entry.field, entry.offset, entry.size);
    file.resize(file.size() + options.padding, 0);
    file.insert(file.end(), options.data.begin(), options.data.end());
    // length only grows the file; a shorter length leaves it as built.
    if (file.size() < options.length) file.resize(options.length, options.lengthFill);
    return file;
}

Bytes LaidOutEvdArchive(const std::vector<EvdTestMember>& members, const LaidOutEvdOptions& options) {
    std::vector<std::uint32_t> placement = options.placement;
    if (placement.empty()) {
        placement.resize(members.size());
        std::iota(placement.begin(), placement.end(), 0u);
    }
    std::vector<std::uint32_t> offsets(members.size(), 0);
    // Data start after the header, the 64-byte table entries and the padding; two 16-byte members
    // with placement {1, 0} and no padding put member 1 at 208 and member 0 at 224.
    std::uint64_t next = kHeaderLength + 64 * members.size() + options.padding;
    for (const std::uint32_t position : placement) {
        offsets[position] = static_cast<std::uint32_t>(next);
        next += members[position].data.size();
    }
    Bytes file = HeaderBlock(options.headerFill, static_cast<std::int32_t>(members.size()));
    for (std::size_t i = 0; i < members.size(); ++i) {
        std::string field = members[i].name;
        // The tail byte follows the name only when the 48-byte field has room for it.
        if (field.size() < kFieldSize) field.push_back(static_cast<char>(members[i].tail));
        AppendEntry(file, field, offsets[i], static_cast<std::uint32_t>(members[i].data.size()));
    }
    file.resize(file.size() + options.padding, 0);
    for (const std::uint32_t position : placement) {
        file.insert(file.end(), members[position].data.begin(), members[position].data.end());
    }
    return file;
}

}  // namespace karstkit::test
