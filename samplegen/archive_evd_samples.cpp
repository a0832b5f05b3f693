/*
 * Builds a seeded sample EVD archive in one buffer. Each member's tail flag and name are drawn
 * first, then its size. The header is random except for the member count at byte 72 and the header
 * length at byte 76. Each 64-byte table entry holds the name, the data offset at +48 and the size
 * at +52.
 */
#include "archive_evd_samples.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "karstkit/error.hpp"
#include "karstkit/le.hpp"
#include "sample_random.hpp"

namespace karstkit::samples {

namespace {


std::string MemberName(SampleRandom& random, std::uint32_t index, bool tail) {
    static constexpr std::array<const char*, 6> kFolders{"cam", "mesh", "fx", "snd", "sub1", "sub2"};
    static constexpr std::array<const char*, 4> kOrdinary{".dat", ".DDS", ".mot", ".bi"};
    static constexpr std::array<const char*, 6> kTail{".BIN", ".TPL", ".EFF", ".bin", ".Tpl", "bin"};
    std::string name;
    const auto depth = random.Below(4);
    for (std::uint64_t d = 0; d < depth; ++d) {
        name += kFolders[random.Below(kFolders.size())];
        name += '/';
    }
    char number[16];
    // Index 17 becomes m00017.
    std::snprintf(number, sizeof number, "m%05u", static_cast<unsigned>(index));
    name += number;
    name += tail ? kTail[random.Below(kTail.size())] : kOrdinary[random.Below(kOrdinary.size())];
    return name;
}

}  // namespace

std::vector<std::uint8_t> MakeArchiveEvd(const ArchiveEvdOptions& options) {
    if (options.headerLength < 80) throw Error("--header must be at least 80");
    SampleRandom random(options.seed);
    const std::uint32_t n = options.members;

    std::vector<std::string> names(n);
    std::vector<bool> tail(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Drawing the flag and then the name for each member fixes the random sequence, so
        // reordering these draws changes every archive for a given seed.
        tail[i] = random.Below(4) == 0;
        names[i] = MemberName(random, i, tail[i]);
    }
    // Sizes: the data split at n − 1 random cut points.
    std::vector<std::uint64_t> cuts{0, options.bytes};
    // With bytes 10 and n 3, cuts {0,10,7,2} sort to {0,2,7,10}, giving sizes 2, 5 and 3, so the
    // sizes always sum to bytes.
    for (std::uint32_t i = 1; i < n; ++i) cuts.push_back(random.Below(options.bytes + 1));
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::uint64_t> sizes(n);
    for (std::uint32_t i = 0; i < n; ++i) sizes[i] = cuts[i + 1] - cuts[i];

    // The defaults give 96 + 64×200 + 16 = 12912.
    const std::uint64_t dataStart = options.headerLength + std::uint64_t{64} * n + options.padding;
    const std::uint64_t total = dataStart + (n == 0 ? 0 : options.bytes);
    // Offsets and sizes are written as 32-bit fields.
    if (total > 0xFFFFFFFFull) throw Error("the archive would be larger than 4 GiB");

    std::vector<std::uint8_t> file(static_cast<std::size_t>(total), 0);
    random.Fill(std::span(file).first(options.headerLength));
    PutLe32(file, 72, n);
    PutLe32(file, 76, options.headerLength);

    std::uint64_t next = dataStart;
    // Because next only advances by each placed size, the data is contiguous from dataStart and
    // the last placed member ends at the end of the file.
    for (const bool placeTail : {false, true}) {
        for (std::uint32_t i = 0; i < n; ++i) {
            if (tail[i] != placeTail) continue;
            const std::size_t entry = options.headerLength + std::size_t{64} * i;
            std::copy(names[i].begin(), names[i].end(), file.begin() + static_cast<std::ptrdiff_t>(entry));
            PutLe32(file, entry + 48, static_cast<std::uint32_t>(next));
            PutLe32(file, entry + 52, static_cast<std::uint32_t>(sizes[i]));
            random.Fill(std::span(file).subspan(next, static_cast<std::size_t>(sizes[i])));
            next += sizes[i];
        }
    }
    return file;
}


}  // namespace karstkit::samples
