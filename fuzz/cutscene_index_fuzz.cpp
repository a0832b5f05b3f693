// Any text as a cutscene index: refused with a reason, or read into an index whose text
// reads back to the same index, and whose repack lays the members out back to back
// after the table and the padding, each inside the archive, so that reading the archive
// gives every member its own length.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "karstkit/cutscene_index.hpp"
#include "karstkit/cutscene_layout.hpp"
#include "karstkit/cutscene_plan.hpp"
#include "karstkit/error.hpp"
#include "karstkit/evd_layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karstkit::cutscene;
    Index index;
    try {
        index = ParseIndex(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const karstkit::Error& error) {
        if (!error.IsReason()) std::abort();
        return 0;
    }

    // Written again as an extraction writes an index, it reads back the same.
    Layout layout;
    layout.fileCount = static_cast<std::int32_t>(index.fileCount);
    layout.headerPaddingSize = static_cast<std::int32_t>(index.headerPaddingSize);
    layout.placement = index.Placement();
    for (const auto& line : index.lines) layout.members.push_back({line.name, line.nameTailByte, 0, 0});
    if (ParseIndex(IndexText(layout, index.headerFile)) != index) std::abort();

    // Member files of a few sizes each, all zero bytes (a texture list of no textures
    // when it holds its 12-byte head): the data follow the table and the padding without a
    // hole.
    std::vector<std::uint32_t> sizes;
    std::vector<RepackMember> members;
    std::uint64_t total = 0;
    const karstkit::ReadAt zeros = [](std::uint64_t, std::span<std::uint8_t> bytes) {
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    };
    for (std::size_t i = 0; i < index.lines.size(); ++i) {
        sizes.push_back(static_cast<std::uint32_t>((i * 37) % 101 + (IsTplName(index.lines[i].name) ? 12 : 0)));
        members.push_back({index.lines[i].name, sizes.back(), zeros});
        total += sizes.back();
    }
    const std::uint64_t headerSize = 80;
    const std::uint64_t dataStart = headerSize + karstkit::evd::kEntrySize * index.lines.size() + index.headerPaddingSize;
    if (dataStart + total > std::uint64_t{1} << 32) return 0;  // refused: offsets hold 32 bits
    const RepackPlan repack = PlanRepack(index, "st01.evd", headerSize, members);
    std::uint64_t next = dataStart;
    for (const std::uint32_t position : repack.placement) {
        if (repack.offsets[position] != next) std::abort();
        next += sizes[position];
    }
    if (next != repack.size || repack.table.size() != karstkit::evd::kEntrySize * index.lines.size()) std::abort();
    // Reading the offsets back, ties in the reader's order, gives each member its size.
    const std::vector<std::uint32_t> order = PlacementOrder(repack.offsets);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint64_t end = k + 1 < order.size() ? repack.offsets[order[k + 1]] : repack.size;
        if (end - repack.offsets[order[k]] != sizes[order[k]]) std::abort();
    }
    return 0;
}
