#include "evd_samples.hpp"

#include <algorithm>
#include <numeric>

#include "karstkit/cutscene_layout.hpp"
#include "karstkit/le.hpp"
#include "sample_random.hpp"

namespace karstkit::samples {

namespace {

std::vector<std::uint8_t> TplBytes(const EvdSampleOptions& options, std::uint64_t size, SampleRandom& rng) {
    const auto t = static_cast<std::uint32_t>(options.textures.size());
    std::vector<std::uint8_t> bytes;
    AppendLe32(bytes, static_cast<std::uint32_t>(rng.Next()));
    AppendLe32(bytes, t);
    AppendLe32(bytes, static_cast<std::uint32_t>(rng.Next()));
    bytes.resize(bytes.size() + 44 * std::size_t{t});
    rng.Fill(std::span(bytes).last(44 * std::size_t{t}));
    for (const std::uint32_t number : options.textures) {
        AppendLe32(bytes, options.packId);
        AppendLe32(bytes, number);
    }
    bytes.resize(std::max<std::uint64_t>(bytes.size(), size), 0);  // the fill is zeros
    return bytes;
}

// Empty members share their offset with the member placed after them, and reading
// orders such ties by the exchange sort, not by the order they were written in. So
// that extraction gives every member its own bytes, each run of members at one offset
// is written in the order reading will give it, with the run's bytes (name and block
// together) on the member that reading puts last. Returns the placement to write.
std::vector<std::uint32_t> ReadablePlacement(std::vector<evd::EvdWriteEntry>& entries,
                                             std::vector<std::vector<std::uint8_t>>& blocks,
                                             std::span<const std::uint32_t> placement, std::uint64_t dataStart) {
    const auto offsets = evd::AssignOffsets(entries, placement, dataStart);
    auto readOrder = cutscene::PlacementOrder(offsets);
    for (std::size_t k = 0; k < readOrder.size(); ++k) {
        // Every run ends with the one member of the run that may hold bytes.
        if (k + 1 < readOrder.size() && offsets[readOrder[k + 1]] == offsets[readOrder[k]]) continue;
        const std::uint32_t holder = placement[k];
        if (holder != readOrder[k]) {
            std::swap(entries[holder], entries[readOrder[k]]);
            std::swap(blocks[holder], blocks[readOrder[k]]);
        }
    }
    return readOrder;
}

}  // namespace

std::string EvdSampleMemberName(std::uint32_t i, const EvdSampleOptions& options) {
    if (i < options.tplMembers) return "tex/" + options.tag + "pl" + std::to_string(i) + ".TPL";
    static const char* const kFolders[] = {"mesh/", "mesh/sub/", "anim/", "", "fx/deep/er/"};
    static const char* const kExtensions[] = {".BIN", ".MOT", ".EFF", ".DAT", ".bin"};
    return std::string(kFolders[i % 5]) + options.tag + "m" + std::to_string(i) + kExtensions[(i / 5) % 5];
}

std::vector<std::uint8_t> MakeEvdArchive(const EvdSampleOptions& options) {
    SampleRandom rng(options.seed);
    const std::uint32_t n = options.members;
    std::vector<std::uint8_t> header(std::max<std::uint32_t>(options.headerLength, evd::kMinHeaderLength));
    rng.Fill(header);
    PutLe32(header, evd::kFileCountOffset, n);
    PutLe32(header, evd::kHeaderLengthOffset, static_cast<std::uint32_t>(header.size()));

    // Which members hold no bytes (never a texture list); the others split the bytes
    // among themselves at random cut points.
    std::vector<bool> empty(n, false);
    std::uint32_t filled = n;
    if (options.emptyPercent > 0) {
        for (std::uint32_t i = options.tplMembers; i < n; ++i) {
            empty[i] = rng.Below(100) < options.emptyPercent;
            if (empty[i]) --filled;
        }
    }
    std::vector<std::uint64_t> cuts{0, options.bytes};
    for (std::uint32_t i = 1; i < filled; ++i) cuts.push_back(rng.Below(options.bytes));
    std::sort(cuts.begin(), cuts.end());

    std::vector<std::vector<std::uint8_t>> blocks(n);
    std::vector<evd::EvdWriteEntry> entries(n);
    std::uint32_t cut = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint64_t size = 0;
        if (!empty[i]) {
            size = cut + 1 < filled ? cuts[cut + 1] - cuts[cut] : options.bytes - cuts[cut];
            ++cut;
        }
        if (i < options.tplMembers) {
            blocks[i] = TplBytes(options, size, rng);
        } else {
            blocks[i].resize(size);
            rng.Fill(blocks[i]);
        }
        const std::uint8_t tail = (i % 7 == 3) ? 'X' : 0;  // a few names carry a tail byte
        entries[i] = {cutscene::MemberNameField(EvdSampleMemberName(i, options), tail),
                      static_cast<std::uint32_t>(blocks[i].size())};
    }
    std::vector<std::uint32_t> placement(n);
    std::iota(placement.begin(), placement.end(), 0u);
    for (std::uint32_t i = n; i > 1; --i) std::swap(placement[i - 1], placement[static_cast<std::size_t>(rng.Below(i))]);
    placement = ReadablePlacement(entries, blocks, placement, header.size() + evd::kEntrySize * std::uint64_t{n} + options.padding);

    std::vector<std::span<const std::uint8_t>> spans(blocks.begin(), blocks.end());
    return evd::WriteEvdArchive(header, entries, placement, options.padding, spans);
}


}  // namespace karstkit::samples
