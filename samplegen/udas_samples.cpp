/*
 * Builds a UDAS archive of seeded random data: the member total is split by random weights,
 * extensions cycle through the fixed list, and an optional sound block is appended before
 * udas::WriteArchive lays it all out.
 */
#include "udas_samples.hpp"

#include <array>
#include <string>

#include "karstkit/error.hpp"
#include "sample_random.hpp"
#include "karstkit/udas_layout.hpp"

namespace karstkit::samples {

namespace {


std::vector<std::uint8_t> RandomBytes(SampleRandom& random, std::uint64_t size) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    random.Fill(bytes);
    return bytes;
}

udas::ExtensionEntry Extension(const char* text) {
    udas::ExtensionEntry entry{};
    // Stops at a zero character or after three; unused places stay zero.
    for (std::size_t k = 0; k < 3 && text[k] != 0; ++k) entry[k] = static_cast<std::uint8_t>(text[k]);
    return entry;
}

}  // namespace

std::vector<std::uint8_t> MakeUdasSample(const UdasSampleOptions& options) {
    // Draws happen in a fixed order (weights, then each member's bytes, then sound), so one seed
    // always gives one archive.
    SampleRandom random(options.seed);
    // Sizes: a weight per member, the last member taking what rounding leaves.
    std::vector<std::uint64_t> weights(options.members);
    std::uint64_t weightSum = 0;
    // Weights run from 1 to 64, so weightSum is never zero while there are members.
    for (auto& weight : weights) weightSum += weight = 1 + random.Next() % 64;
    static constexpr std::array<const char*, 4> kExtensions{"TPL", "MDL", "TEX", ""};

    std::vector<udas::FileBytes> files;
    std::uint64_t left = options.bytes;
    for (std::uint32_t i = 0; i < options.members; ++i) {
        // Splitting into quotient and remainder keeps bytes * weight from overflowing; e.g. 600
        // bytes, weightSum 100, weight 30 gives 6 * 30 + 0 = 180.
        const std::uint64_t size = i + 1 == options.members ? left : options.bytes / weightSum * weights[i] +
                                                                     options.bytes % weightSum * weights[i] / weightSum;
        left -= size;
        files.push_back({RandomBytes(random, size), Extension(kExtensions[i % kExtensions.size()])});
    }
    if (options.soundFlag > 0) files.push_back({RandomBytes(random, options.soundBytes), Extension("SND")});
    return udas::WriteArchive(options.soundFlag, files);
}


}  // namespace karstkit::samples
