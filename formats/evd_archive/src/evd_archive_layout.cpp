/*
 * Turns an EVD file's table into a Layout, and builds the name fields and data order that
 * repacking needs. ReadLayout lets evd::ReadEvdTable read the header and entries, then
 * GeneralLayout takes each name up to its zero byte, marks tail members by IsTailName, and derives
 * every length from MemberEnds. Each end is then checked against its member's offset and the file
 * length. MemberNameField and RepackPlacement go the other way for the repack.
 */
#include "karstkit/evd_archive_layout.hpp"

#include <algorithm>
#include <optional>

#include "karstkit/error.hpp"
#include "karstkit/text.hpp"

namespace karstkit::evd_archive {

namespace {

// One byte of the 48 is kept for the zero terminator that MemberName requires when reading back.
constexpr std::size_t kMaxNameLength = evd::kNameFieldSize - 1;

}  // namespace

bool IsTailName(std::string_view name) {
    if (name.size() < 3) return false;
    const std::string_view last = name.substr(name.size() - 3);
    return EqualsIgnoringCase(last, "BIN") || EqualsIgnoringCase(last, "TPL") || EqualsIgnoringCase(last, "EFF");
}

std::string MemberName(const evd::NameField& field) {
    const auto terminator = std::find(field.begin(), field.end(), std::uint8_t{0});
    if (terminator == field.end()) throw Error("a member name has no zero byte in its 48 bytes");
    return std::string(field.begin(), terminator);
}

std::vector<std::uint64_t> MemberEnds(std::span<const TableSlot> slots, std::uint64_t fileLength) {
    const std::size_t n = slots.size();
    std::vector<std::uint64_t> ends(n, fileLength);

    std::optional<std::size_t> firstTail;
    for (std::size_t i = 0; i < n && !firstTail; ++i) {
        if (slots[i].tail) firstTail = i;
    }
    std::vector<std::uint32_t> sortedOffsets;
    sortedOffsets.reserve(n);
    for (const auto& slot : slots) sortedOffsets.push_back(slot.dataOffset);
    std::sort(sortedOffsets.begin(), sortedOffsets.end());

    // Ordinary members, from the back so that the next ordinary member is known.
    std::optional<std::size_t> nextOrdinary;
    // Walking backwards keeps nextOrdinary pointing at the nearest later ordinary member. With
    // slots {100,o},{130,t},{110,o},{150,t} and a 200-byte file, i=2 has no later ordinary member
    // and the first tail (position 1) stands before it, so it ends at 130. i=0 ends at 110.
    for (std::size_t i = n; i-- > 0;) {
        if (slots[i].tail) continue;
        if (nextOrdinary) {
            ends[i] = slots[*nextOrdinary].dataOffset;
        } else if (firstTail && *firstTail < i) {
            ends[i] = slots[*firstTail].dataOffset;
        } else {
            // upper_bound skips offsets equal to this one. For {100,o},{110,o},{120,t}, member 1
            // ends at 120.
            const auto larger = std::upper_bound(sortedOffsets.begin(), sortedOffsets.end(), slots[i].dataOffset);
            ends[i] = larger == sortedOffsets.end() ? fileLength : *larger;
        }
        nextOrdinary = i;
    }

    // Tail members: the nearest later member whose key is at least the tail member's
    // own, with key = 2 × offset, plus 1 for a tail member. A later tail member thus
    // qualifies at an equal offset, a later ordinary member only at a larger one.
    // One pass from the back with a stack of the candidates still in view.
    const auto key = [&](std::size_t i) { return 2 * std::uint64_t{slots[i].dataOffset} + (slots[i].tail ? 1 : 0); };
    std::vector<std::size_t> candidates;
    // A candidate whose key is below key(i) can never be the answer for an earlier member, because
    // i is nearer and qualifies whenever it would. For {140,t},{100,o},{120,o},{160,t}, the keys
    // are 281, 200, 240, 321. At i=0, positions 1 and 2 are popped, so it ends at 160. With
    // {100,o},{120,t},{120,o}, the ordinary key 240 is below the tail's 241, so the tail runs to
    // the file end.
    for (std::size_t i = n; i-- > 0;) {
        while (!candidates.empty() && key(candidates.back()) < key(i)) candidates.pop_back();
        if (slots[i].tail && !candidates.empty()) ends[i] = slots[candidates.back()].dataOffset;
        candidates.push_back(i);
    }
    return ends;
}

namespace {

// Names and lengths of the members of the table read from a file.
Layout GeneralLayout(evd::EvdTable table) {
    Layout layout;
    layout.headerBlock = std::move(table.headerBlock);
    layout.fileCount = table.fileCount;
    layout.headerPaddingSize = table.headerPaddingSize;
    const std::uint64_t fileLength = table.fileLength;

    std::vector<TableSlot> slots;
    slots.reserve(table.entries.size());
    layout.members.reserve(table.entries.size());
    for (const auto& entry : table.entries) {
        std::string name = MemberName(entry.nameField);
        // IsTailName only looks at the last three characters, so the '/' separators in the stored
        // name do not affect it.
        slots.push_back({entry.dataOffset, IsTailName(name)});
        layout.members.push_back({std::move(name), entry.dataOffset, 0});
    }
    const auto ends = MemberEnds(slots, fileLength);
    for (std::size_t i = 0; i < ends.size(); ++i) {
        auto& member = layout.members[i];
        // An ordinary member whose next ordinary member starts at a lower offset gets an end below
        // its own start.
        if (ends[i] < member.dataOffset) throw Error("the data of member " + member.name + " would end before they begin");
        // Offsets are taken from the table unchecked, so an end past the file length comes from an
        // offset beyond it.
        if (ends[i] > fileLength) throw Error("the data of member " + member.name + " run past the end of the file");
        member.length = static_cast<std::uint32_t>(ends[i] - member.dataOffset);
    }
    return layout;
}

}  // namespace

Layout ReadLayout(std::uint64_t fileLength, const ReadAt& readAt, const std::function<void()>& headerChecked) {
    return GeneralLayout(evd::ReadEvdTable(fileLength, readAt, headerChecked));
}

Layout ReadLayout(std::span<const std::uint8_t> file) {
    return ReadLayout(file.size(), ReadAtBytes(file));
}

evd::NameField MemberNameField(std::string_view memberPath) {
    // Everything up to the first '\' is the stem and is dropped: "st01\a\b\c.dat" gives
    // "a/b/c.dat".
    const std::size_t backslash = memberPath.find('\\');
    if (backslash == std::string_view::npos) throw Error("the path " + std::string(memberPath) + " has no '\\'");
    const std::string_view name = memberPath.substr(backslash + 1);
    if (name.size() > kMaxNameLength) {
        throw Error("the member name " + std::string(name) + " is longer than 47 bytes");
    }
    // The field starts zeroed, and names hold at most 47 bytes, so at least one terminator always
    // follows the name.
    evd::NameField field{};
    std::transform(name.begin(), name.end(), field.begin(),
                   [](char c) { return static_cast<std::uint8_t>(c == '\\' ? '/' : c); });
    return field;
}

std::vector<std::uint32_t> RepackPlacement(std::span<const std::string> memberPaths) {
    std::vector<std::uint32_t> placement;
    placement.reserve(memberPaths.size());
    // The first pass collects ordinary members and the second collects tail members, each in index
    // order. For {s\a.bin, s\b.dat, s\c.tpl} this gives {1, 0, 2}.
    for (const bool tail : {false, true}) {
        for (std::size_t i = 0; i < memberPaths.size(); ++i) {
            if (IsTailName(memberPaths[i]) == tail) placement.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return placement;
}

}  // namespace karstkit::evd_archive
