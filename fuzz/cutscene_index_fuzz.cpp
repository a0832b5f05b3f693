// Any text as a cutscene index: refused with a reason, or read into an index whose text
// reads back to the same index, and whose repack lays the members out back to back
// after the table and the gap, each inside the archive.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "karst/cutscene.hpp"
#include "karst/cutscene_index.hpp"
#include "karst/cutscene_plan.hpp"
#include "karst/error.hpp"
#include "karst/evd.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karst::cutscene;
    Index index;
    try {
        index = ParseIndex(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const karst::Error& error) {
        if (!error.IsReason()) std::abort();
        return 0;
    }

    // Written again as an extraction writes an index, it reads back the same.
    EvdLayout layout;
    layout.fileCount = static_cast<std::int32_t>(index.fileCount);
    layout.headerPaddingSize = static_cast<std::int32_t>(index.headerPaddingSize);
    layout.placement = index.Placement();
    for (const auto& line : index.lines) layout.members.push_back({line.name, line.nameTailByte, 0, 0});
    if (ParseIndex(IndexText(layout, index.headerFile)) != index) std::abort();

    // Member files of a few sizes each: the data follow the table and the gap without a hole.
    std::vector<std::uint32_t> sizes;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < index.lines.size(); ++i) {
        sizes.push_back(static_cast<std::uint32_t>((i * 37) % 101));
        total += sizes.back();
    }
    const std::uint64_t headerSize = 80;
    const std::uint64_t dataStart = headerSize + karst::evd::kEntrySize * index.lines.size() + index.headerPaddingSize;
    if (dataStart + total > std::uint64_t{1} << 32) return 0;  // refused: offsets hold 32 bits
    const RepackPlan repack = PlanRepack(index, headerSize, sizes);
    std::uint64_t next = dataStart;
    for (const std::uint32_t position : repack.placement) {
        if (repack.offsets[position] != next) std::abort();
        next += sizes[position];
    }
    if (next != repack.size || repack.table.size() != karst::evd::kEntrySize * index.lines.size()) std::abort();
    return 0;
}
