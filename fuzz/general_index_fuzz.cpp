// Any text as an index of the general edition: refused with a reason, or read into
// FileCount member paths whose repack (member sizes taken from the paths) writes a
// table that the container's own reader reads back to the planned offsets and sizes
// and to the names the paths give, with the members' data back to back from the end of
// the padding to the end of the archive, each member's length as reading derives it,
// ordinary members first (unless all of them are empty) and each kind in index order.
// The one layout that reading cannot give back is refused.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/evd_archive_index.hpp"
#include "karstkit/evd_archive_layout.hpp"
#include "karstkit/evd_archive_plan.hpp"
#include "karstkit/evd_layout.hpp"
#include "karstkit/le.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karstkit::evd_archive;
    Index index;
    try {
        index = ParseIndex(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const karstkit::Error& error) {
        if (!error.IsReason()) std::abort();
        return 0;
    }
    const std::size_t count = index.memberPaths.size();
    if (count != index.fileCount) std::abort();

    // Sizes that vary with the paths and stay far below 4 GiB: the plan must not refuse.
    std::vector<std::uint64_t> sizes;
    for (const auto& path : index.memberPaths) sizes.push_back((path.size() * 37 + static_cast<unsigned char>(path.back())) % 301);
    constexpr std::uint32_t kHeaderSize = 80;
    std::optional<RepackPlan> planned;
    try {
        planned = PlanRepack(index, "st01.evd", kHeaderSize, sizes);
    } catch (const karstkit::Error& error) {
        if (error.Kind() != karstkit::ErrorKind::kTooLarge) std::abort();
        planned.reset();
    }
    // Refused exactly when the last ordinary member is empty, no tail member stands before
    // it, and both an ordinary and a tail member hold bytes.
    std::optional<std::size_t> lastOrdinary;
    bool ordinaryData = false, tailData = false;
    for (std::size_t i = 0; i < count; ++i) {
        const bool tail = IsTailName(index.memberPaths[i]);
        if (!tail) lastOrdinary = i;
        if (sizes[i] != 0) (tail ? tailData : ordinaryData) = true;
    }
    bool tailBeforeLast = false;
    for (std::size_t i = 0; lastOrdinary && i < *lastOrdinary; ++i) {
        if (IsTailName(index.memberPaths[i])) tailBeforeLast = true;
    }
    const bool emptyLast = lastOrdinary && sizes[*lastOrdinary] == 0 && !tailBeforeLast && tailData;
    if (!planned) {
        if (!(emptyLast && ordinaryData)) std::abort();
        return 0;
    }
    const RepackPlan& plan = *planned;

    // The head as the repack writes it, read back by the reader both editions use.
    std::vector<std::uint8_t> head(kHeaderSize, 0);
    karstkit::PutLe32(head, karstkit::evd::kFileCountOffset, static_cast<std::uint32_t>(count));
    karstkit::PutLe32(head, karstkit::evd::kHeaderLengthOffset, kHeaderSize);
    head.insert(head.end(), plan.table.begin(), plan.table.end());
    const karstkit::evd::EvdTable table = karstkit::evd::ReadEvdTable(head, plan.size);
    if (table.entries.size() != count) std::abort();
    if (static_cast<std::uint64_t>(table.headerPaddingSize) != plan.padding) std::abort();
    for (std::size_t i = 0; i < count; ++i) {
        const auto& entry = table.entries[i];
        if (entry.dataOffset != plan.offsets[i] || entry.dataSize != sizes[i]) std::abort();
        // The name after the path's first '\', with '/' for each '\', up to a zero byte (which
        // the index may hold, and the repack refuses as an unsafe path).
        std::string name = index.memberPaths[i].substr(index.memberPaths[i].find('\\') + 1);
        std::replace(name.begin(), name.end(), '\\', '/');
        if (MemberName(entry.nameField) != name.substr(0, name.find('\0'))) std::abort();
    }

    // The data: back to back in offset order (an empty member before one that starts
    // where it does), filling the archive after the padding.
    std::vector<std::size_t> byOffset(count);
    std::iota(byOffset.begin(), byOffset.end(), std::size_t{0});
    std::sort(byOffset.begin(), byOffset.end(), [&](std::size_t a, std::size_t b) {
        return std::pair(plan.offsets[a], sizes[a]) < std::pair(plan.offsets[b], sizes[b]);
    });
    std::uint64_t end = plan.dataStart;
    for (const std::size_t i : byOffset) {
        if (plan.offsets[i] != end) std::abort();
        end += sizes[i];
    }
    if (end != plan.size || plan.dataStart != kHeaderSize + plan.table.size() + plan.padding) std::abort();
    // Reading the archive gives each member its own length.
    std::vector<TableSlot> slots;
    for (std::size_t i = 0; i < count; ++i) slots.push_back({plan.offsets[i], IsTailName(index.memberPaths[i])});
    const std::vector<std::uint64_t> ends = MemberEnds(slots, plan.size);
    for (std::size_t i = 0; i < count; ++i) {
        if (ends[i] - plan.offsets[i] != sizes[i]) std::abort();
    }
    if (emptyLast) return 0;  // every ordinary member is empty: they follow the tail data
    // Ordinary members first, then tail members, each kind in index order.
    std::uint64_t ordinaryEnd = plan.dataStart;
    std::uint64_t tailStart = plan.size;
    std::uint64_t lastOrdinaryOffset = 0;
    std::uint64_t lastTailOffset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t offset = plan.offsets[i];
        std::uint64_t& last = IsTailName(index.memberPaths[i]) ? lastTailOffset : lastOrdinaryOffset;
        if (offset < last) std::abort();
        last = offset;
        if (IsTailName(index.memberPaths[i])) {
            tailStart = std::min(tailStart, offset);
        } else {
            ordinaryEnd = std::max(ordinaryEnd, offset + sizes[i]);
        }
    }
    if (ordinaryEnd > tailStart) std::abort();
    return 0;
}
