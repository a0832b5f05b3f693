/*
 * Reads and writes the UDAS header and directory. ReadLayout takes the header fields and both
 * member tables through readAt, checks every offset against the file size before use, and returns
 * M + 1 offsets that bound each member. PlanRepack builds the same header and directory for a list
 * of file sizes, and WriteArchive appends the files' bytes to it. DirectoryFields and
 * DirectoryPadding give reader and writer one directory shape.
 */
#include "karstkit/udas_layout.hpp"

#include <algorithm>
#include <limits>

#include "karstkit/error.hpp"
#include "karstkit/le.hpp"
#include "karstkit/text.hpp"

namespace karstkit::udas {

namespace {

constexpr std::uint32_t kLeadInWord = 0xCAB6BE20;
constexpr std::uint32_t kSoundMarkerValue = 0xFFFFFFFF;

// The reader takes nothing beyond the sound block offset.
constexpr std::size_t kFieldsEnd = header::kSoundBlockOffset.End();

// Count and 12 reserved bytes before the offset table.
constexpr std::uint64_t kDirectoryHead = 16;

}  // namespace

// The parts lie end to end: for 3 members the tables run 16..28 and 28..40, and 24 bytes of
// padding bring the first member to 64.
DirectoryFields::DirectoryFields(std::uint64_t memberCount)
    : count{0, 4, "member count"},
      reserved{count.End(), kDirectoryHead - count.End(), "reserved directory bytes"},
      offsetTable{kDirectoryHead, 4 * memberCount, "offset table"},
      extensionTable{offsetTable.End(), 4 * memberCount, "extension table"},
      padding{extensionTable.End(), DirectoryPadding(memberCount), "directory padding"} {}

Layout ReadLayout(std::uint64_t fileSize, const ReadAt& readAt) {
    // Only the bytes up to the end of the sound block offset field are read; the sound marker
    // field is not read.
    std::array<std::uint8_t, kFieldsEnd> head{};
    ReadExactly(readAt, fileSize, 0, head, "too short for its header");

    Layout layout;
    const std::uint32_t dataEnd = GetLe32(head, header::kDataEnd.offset);
    layout.directoryOffset = GetLe32(head, header::kDirectoryOffset.offset);
    layout.soundFlag = GetLe32Signed(head, header::kSoundFlag.offset);
    layout.soundBlockSize = GetLe32(head, header::kSoundBlockSize.offset);
    const std::uint32_t soundOffset = GetLe32(head, header::kSoundBlockOffset.offset);

    if (layout.directoryOffset + kDirectoryHead > fileSize) throw Error("directory past the end of the file");
    std::array<std::uint8_t, 4> countBytes{};
    readAt(layout.directoryOffset, countBytes);
    const std::int32_t count = GetLe32Signed(countBytes, 0);
    if (count < 0) throw Error(Sprintf("negative member count %d", count));
    const auto memberCount = static_cast<std::size_t>(count);
    // Each member takes 8 table bytes, 4 of offset and 4 of extension, so the tables' size is
    // checked against the file before any allocation.
    const std::uint64_t tablesEnd = layout.directoryOffset + kDirectoryHead + 8 * std::uint64_t{memberCount};
    if (tablesEnd > fileSize) throw Error(Sprintf("%d members do not fit in the file", count));

    const std::vector<std::uint8_t> tables = ReadExactly(readAt, fileSize, layout.directoryOffset + kDirectoryHead,
                                                         8 * std::uint64_t{memberCount}, "tables past the end of the file");

    const std::uint64_t room = fileSize - layout.directoryOffset;  // the largest relative offset
    layout.offsets.resize(memberCount + 1);
    layout.extensions.resize(memberCount);
    for (std::size_t i = 0; i < memberCount; ++i) {
        const std::uint32_t offset = GetLe32(tables, 4 * i);
        if (offset > room) throw Error(Sprintf("offset of member %zu past the end of the file", i));
        // Offsets may not descend, so every MemberSize is a non-negative difference of neighbours;
        // equal offsets give empty members.
        if (i > 0 && offset < layout.offsets[i - 1]) throw Error(Sprintf("offset of member %zu descends", i));
        layout.offsets[i] = offset;
        // The extension table follows the whole offset table, so entry i of it sits at 4*M + 4*i
        // in the tables.
        for (std::size_t k = 0; k < 4; ++k) layout.extensions[i][k] = tables[4 * memberCount + 4 * i + k];
    }
    if (memberCount > 0 && dataEnd < layout.offsets[memberCount - 1]) {
        throw Error("data end before the last member offset");
    }
    if (dataEnd > room) throw Error("data end past the end of the file");
    // The data end becomes entry M, so the last table member's size is dataEnd minus its offset,
    // and the sound block starts there.
    layout.offsets[memberCount] = dataEnd;

    // With a positive flag and no stored size the sound block runs from its offset
    // to the end of the file; it is read from where the last member ends.
    if (layout.soundFlag > 0 && layout.soundBlockSize == 0) {
        if (soundOffset > fileSize) throw Error("sound block offset past the end of the file");
        layout.soundBlockSize = fileSize - soundOffset;
    }
    if (layout.soundBlockSize > fileSize - layout.SoundBlockStart()) {
        throw Error("sound block past the end of the file");
    }
    return layout;
}

Layout ReadLayout(std::span<const std::uint8_t> archive) { return ReadLayout(archive.size(), ReadAtBytes(archive)); }

std::uint32_t DirectoryPadding(std::uint64_t memberCount) {
    // Pads 16 + 8*M up to a multiple of 32, the outer % 32 turning a full 32 into 0: M = 2 gives
    // 32 and no padding, M = 1 gives 24 and 8 bytes.
    return static_cast<std::uint32_t>((32 - (kDirectoryHead + 8 * memberCount) % 32) % 32);
}

std::optional<std::string> ExtensionText(const ExtensionEntry& entry) {
    // A zero first byte means a member named DMY; otherwise at most three characters are taken,
    // stopping at the first zero, and the fourth byte is never read.
    if (entry[0] == 0) return "DMY";
    std::string text;
    for (std::size_t k = 0; k < 3 && entry[k] != 0; ++k) {
        const auto c = static_cast<char>(entry[k]);
        if (entry[k] < 0x20 || entry[k] == 0x7F || c == '/' || c == '\\' || c == ':') return std::nullopt;
        text += c;
    }
    return text;
}

ExtensionEntry ExtensionEntryForPath(std::string_view path) {
    // A path longer than three characters gives its last three; one ending in DMY gives four zero
    // bytes, which ExtensionText reads back as DMY.
    const std::string_view last = path.size() > 3 ? path.substr(path.size() - 3) : path;
    ExtensionEntry entry{};
    if (last == "DMY") return entry;
    for (std::size_t k = 0; k < last.size(); ++k) entry[k] = static_cast<std::uint8_t>(last[k]);
    return entry;
}

RepackPlan PlanRepack(std::int32_t soundFlag, std::span<const FileToPack> files) {
    const std::size_t n = files.size();
    const bool hasSoundBlock = soundFlag > 0;
    // With no files at all there is nothing to leave out of the tables.
    const std::size_t memberCount = (soundFlag == kSoundOutsideTables && n > 0) ? n - 1 : n;
    const DirectoryFields directory(memberCount);
    const std::uint64_t firstOffset = directory.padding.End();

    constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> offsets;
    offsets.reserve(n);
    std::uint64_t next = firstOffset;
    for (const auto& file : files) {
        // The check comes before each push, so every stored offset fits 32 bits; the loop stops at
        // the first file that would start past the limit, and the throw below follows.
        if (kDirectoryOffset + next > kLimit) break;
        offsets.push_back(static_cast<std::uint32_t>(next));
        next += file.size;
    }
    if (kDirectoryOffset + next > kLimit) throw Error("its offsets would not fit in 32 bits");

    // A positive flag makes the last file the sound block: the members' data ends
    // where it starts. Without files the data ends where the first member would start.
    const std::uint32_t dataEnd =
        n == 0 ? static_cast<std::uint32_t>(firstOffset)
               : (hasSoundBlock ? offsets[n - 1] : static_cast<std::uint32_t>(next));

    RepackPlan plan;
    plan.memberCount = memberCount;
    plan.size = kDirectoryOffset + next;
    for (const std::uint32_t offset : offsets) plan.starts.push_back(kDirectoryOffset + std::uint64_t{offset});

    std::vector<std::uint8_t>& out = plan.head;
    // The head holds the 1024-byte header and the directory up to the first member, zero except
    // the fields written below: 1056 bytes for 2 members.
    out.assign(kDirectoryOffset + firstOffset, 0);
    const std::span<std::uint8_t> bytes(out);
    for (std::uint64_t at = header::kLeadIn.offset; at < header::kLeadIn.End(); at += 4) PutLe32(bytes, at, kLeadInWord);
    PutLe32(bytes, header::kDataEnd.offset, dataEnd);
    PutLe32(bytes, header::kDirectoryOffset.offset, kDirectoryOffset);
    PutLe32(bytes, header::kSoundFlag.offset, static_cast<std::uint32_t>(soundFlag));
    // With size 0 a reader takes the sound block from the sound block offset, dataEnd + 1024, to
    // the end of the file, which is the last file's bytes; since dataEnd is that file's own
    // offset, a table entry for it gets size zero.
    PutLe32(bytes, header::kSoundBlockSize.offset, 0);
    PutLe32(bytes, header::kSoundBlockOffset.offset, hasSoundBlock ? dataEnd + kDirectoryOffset : 0);
    PutLe32(bytes, header::kSoundMarker.offset, hasSoundBlock ? kSoundMarkerValue : 0);

    PutLe32(bytes, kDirectoryOffset + directory.count.offset, static_cast<std::uint32_t>(memberCount));
    for (std::size_t i = 0; i < memberCount; ++i) {
        PutLe32(bytes, kDirectoryOffset + directory.offsetTable.offset + 4 * i, offsets[i]);
        std::copy(files[i].extension.begin(), files[i].extension.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(kDirectoryOffset + directory.extensionTable.offset + 4 * i));
    }
    return plan;
}

std::vector<std::uint8_t> WriteArchive(std::int32_t soundFlag, std::span<const FileBytes> files) {
    std::vector<FileToPack> sizes;
    sizes.reserve(files.size());
    for (const auto& file : files) sizes.push_back({file.bytes.size(), file.extension});
    std::vector<std::uint8_t> out = PlanRepack(soundFlag, sizes).head;
    for (const auto& file : files) out.insert(out.end(), file.bytes.begin(), file.bytes.end());
    return out;
}

}  // namespace karstkit::udas
