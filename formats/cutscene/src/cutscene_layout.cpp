#include "karstkit/cutscene_layout.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>

#include "karstkit/error.hpp"
#include "karstkit/le.hpp"
#include "karstkit/text.hpp"

namespace karstkit::cutscene {

using namespace evd;

NameWithTail MemberName(const NameField& field) {
    std::size_t dot = 0;
    while (dot <= kMaxDotPosition && field[dot] != '.' && field[dot] != 0) ++dot;
    if (dot > kMaxDotPosition || field[dot] != '.') throw Error("a member name has no '.' in its first 44 bytes");
    std::size_t end = dot + 1;
    while (end < dot + 4 && field[end] != 0) ++end;
    NameWithTail result;
    result.name.assign(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(end));
    result.tailByte = field[dot + 4];
    return result;
}

NameField MemberNameField(std::string_view name, std::uint8_t tailByte) {
    if (name.size() > kNameFieldSize - 1) throw Error("the member name " + std::string(name) + " is longer than 47 bytes");
    NameField field{};
    std::copy(name.begin(), name.end(), field.begin());
    field[name.size()] = tailByte;
    return field;
}

bool IsTplName(std::string_view name) { return HasDotExtension(name, "TPL"); }

namespace {

// Counts marked slots among n, with the search for the slot of the k-th mark (a
// Fenwick tree): every operation takes time logarithmic in n.
class SlotCounter {
public:
    // n slots, all marked when `allMarked`, else none.
    SlotCounter(std::size_t n, bool allMarked) : tree_(n + 1, 0) {
        if (allMarked) {
            for (std::size_t i = 1; i <= n; ++i) tree_[i] = static_cast<std::uint32_t>(i & (~i + 1));
        }
    }
    void Mark(std::size_t slot) {
        for (std::size_t i = slot + 1; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
    }
    void Unmark(std::size_t slot) {
        for (std::size_t i = slot + 1; i < tree_.size(); i += i & (~i + 1)) --tree_[i];
    }
    // Marked slots below `slot`.
    std::uint32_t CountBelow(std::size_t slot) const {
        std::uint32_t count = 0;
        for (std::size_t i = slot; i > 0; i -= i & (~i + 1)) count += tree_[i];
        return count;
    }
    // The slot of the marked slot that has `k` marked slots below it (k < marked count).
    std::size_t FindMarked(std::uint32_t k) const {
        std::size_t slot = 0;
        std::size_t step = 1;
        while (step * 2 < tree_.size()) step *= 2;
        for (; step > 0; step /= 2) {
            if (slot + step < tree_.size() && tree_[slot + step] <= k) {
                slot += step;
                k -= tree_[slot];
            }
        }
        return slot;
    }

private:
    std::vector<std::uint32_t> tree_;
};

// The order in which the exchange sort takes out the members of one offset, given
// their table positions q (ascending) and, for each, how many members of smaller
// offsets lie after it in the table up to the next one of q (after the last: up to
// the table's end).
//
// Why this is exact: restricted to the members whose offset is at most v, the sort
// runs exactly as it would on that subsequence alone, so for the members at v only
// the smaller ones matter. Among those, a member at v moves only when it stands at
// the front of the unsorted rest: it then jumps to the first smaller member, past the
// members at v right behind it. Seen as a queue of the leading members at v, every
// smaller member that the sort takes out while such a run leads turns the run by one
// (the front goes behind the run's last), and a run that has used up the smaller
// members behind it joins the next run of members at v. The runs are kept as a ring
// with a moving front: the ring's linear order is built by inserting each member at
// a known rank, which is resolved backwards over the free slots.
void PlaceTies(std::span<const std::uint32_t> q, std::span<const std::uint32_t> smallerAfter,
               std::span<std::uint32_t> out) {
    const std::size_t k = q.size();
    std::vector<std::uint32_t> insertRank(k);
    std::uint64_t front = 0;  // rank of the ring's front in its linear order
    for (std::size_t t = 0; t < k; ++t) {
        insertRank[t] = static_cast<std::uint32_t>(front);  // just before the front: the run's end
        front = (front + 1 + smallerAfter[t]) % (t + 1);
    }
    SlotCounter freeSlots(k, true);
    std::vector<std::uint32_t> linear(k);
    for (std::size_t t = k; t-- > 0;) {
        const std::size_t slot = freeSlots.FindMarked(insertRank[t]);
        freeSlots.Unmark(slot);
        linear[slot] = q[t];
    }
    for (std::size_t t = 0; t < k; ++t) out[t] = linear[(front + t) % k];
}

}  // namespace

std::vector<std::uint32_t> PlacementOrder(std::span<const std::uint32_t> offsets) {
    const std::size_t n = offsets.size();
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    if (std::is_sorted(offsets.begin(), offsets.end())) return order;  // the exchange sort swaps nothing

    // Table positions by offset, ties by position; then each run of one offset is put
    // into the order that the exchange sort gives it.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return offsets[a] != offsets[b] ? offsets[a] < offsets[b] : a < b;
    });
    SlotCounter smaller(n, false);  // table positions of the members already placed
    std::vector<std::uint32_t> smallerAfter;
    for (std::size_t begin = 0; begin < n;) {
        std::size_t end = begin + 1;
        while (end < n && offsets[order[end]] == offsets[order[begin]]) ++end;
        const std::span<std::uint32_t> run(order.data() + begin, end - begin);
        if (run.size() > 1) {
            smallerAfter.resize(run.size());
            std::uint32_t below = smaller.CountBelow(run[0]);
            for (std::size_t t = 0; t < run.size(); ++t) {
                const std::uint32_t next =
                    t + 1 < run.size() ? smaller.CountBelow(run[t + 1]) : static_cast<std::uint32_t>(begin);
                smallerAfter[t] = next - below;
                below = next;
            }
            const std::vector<std::uint32_t> positions(run.begin(), run.end());
            PlaceTies(positions, smallerAfter, run);
        }
        for (std::size_t t = begin; t < end; ++t) smaller.Mark(order[t]);
        begin = end;
    }
    return order;
}

Layout ReadLayout(std::uint64_t fileLength, const ReadAt& readAt) {
    return LayoutOf(ReadEvdTable(fileLength, readAt));
}

Layout ReadLayout(std::span<const std::uint8_t> file) { return ReadLayout(file.size(), ReadAtBytes(file)); }

Layout LayoutOf(EvdTable table) {
    Layout layout;
    layout.headerBlock = std::move(table.headerBlock);
    layout.fileCount = table.fileCount;
    layout.headerLength = table.headerLength;
    layout.fileLength = table.fileLength;
    layout.headerPaddingSize = table.headerPaddingSize;

    std::vector<std::uint32_t> offsets;
    offsets.reserve(table.entries.size());
    layout.members.reserve(table.entries.size());
    for (const auto& entry : table.entries) {
        auto name = MemberName(entry.nameField);
        layout.members.push_back({std::move(name.name), name.tailByte, entry.dataOffset, 0});
        offsets.push_back(entry.dataOffset);
    }
    layout.placement = PlacementOrder(offsets);
    for (std::size_t k = 0; k < layout.placement.size(); ++k) {
        auto& member = layout.members[layout.placement[k]];
        const std::uint64_t end =
            k + 1 < layout.placement.size() ? layout.members[layout.placement[k + 1]].dataOffset : layout.fileLength;
        member.length = static_cast<std::uint32_t>(end - member.dataOffset);
    }
    return layout;
}

std::uint32_t TplMember::PackId() const { return GetLe32(textureRefs, 0); }

std::uint32_t TplMember::TextureNumber(std::uint32_t entry) const {
    return GetLe32(textureRefs, static_cast<std::size_t>(entry) * 8 + 4);
}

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

std::optional<TextureListProblem> TextureListFileProblem(std::uint64_t size, const ReadAt& readAt) {
    const auto bytes = [](std::uint64_t count) { return Sprintf("%llu bytes", static_cast<unsigned long long>(count)); };
    if (size < 12) {
        return TextureListProblem{"is " + bytes(size) + " long, shorter than its 12-byte head",
                                  "restore it: a texture list cannot be emptied or cut short"};
    }
    std::array<std::uint8_t, 12> head{};
    readAt(0, head);
    const std::uint32_t count = GetLe32(head, 4);
    const std::uint64_t tablesEnd = 12 + 52 * std::uint64_t{count};
    if (tablesEnd > size) {
        return TextureListProblem{Sprintf("names %u textures, whose tables need %s, but is %s long", count,
                                          bytes(tablesEnd).c_str(), bytes(size).c_str()),
                                  "restore its tables, or set its texture count (the number at byte 4) to the "
                                  "textures they hold"};
    }
    // The fill, in pieces: a texture list may be followed by any amount of it.
    std::vector<std::uint8_t> piece;
    for (std::uint64_t at = tablesEnd; at < size;) {
        piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size - at, std::uint64_t{64} << 10)));
        readAt(at, piece);
        const auto other = std::find_if(piece.begin(), piece.end(), [](std::uint8_t b) { return b != 0; });
        if (other != piece.end()) {
            const auto first = at + static_cast<std::uint64_t>(other - piece.begin());
            return TextureListProblem{Sprintf("holds bytes other than zero after its tables (the first at byte %llu), "
                                              "which an extraction gives back as zeros",
                                              static_cast<unsigned long long>(first)),
                                      "set them to zero or cut them off"};
        }
        at += piece.size();
    }
    return std::nullopt;
}

TplTables ReadTplTables(const Member& member, const ReadAt& readAt) {
    TplTables tables;
    tables.bytes.resize(std::min<std::size_t>(member.length, 12));
    readAt(member.dataOffset, tables.bytes);
    if (tables.bytes.size() == 12) {
        const std::uint64_t wanted = 12 + 52 * std::uint64_t{GetLe32(tables.bytes, 4)};
        tables.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, member.length)));
        if (tables.bytes.size() > 12) readAt(member.dataOffset + 12, std::span(tables.bytes).subspan(12));
    }
    tables.tpl = ReadOrRefuse([&]() { return ReadTplMember(tables.bytes); },
                              [&](const Error& reason) { return Error(std::string(reason.what()) + " (" + member.name + ")"); });
    tables.tpl.fill = member.length - tables.bytes.size();
    return tables;
}

}  // namespace karstkit::cutscene
