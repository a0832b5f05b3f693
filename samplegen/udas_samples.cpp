// karst_samplegen udas <archive path> [--key value]...
//
//   --members N      table members (default 12)
//   --bytes N        the members' data in total, split into sizes picked from the seed
//                    (default 65536)
//   --sound F        the archive's SoundFlag (default 0): 0 or negative writes no sound
//                    block; a positive value adds a sound block after the members, kept
//                    out of the tables when F is 4 and listed as their last entry otherwise
//   --sound-bytes N  size of the sound block (default 8192)
//   --seed S         the same seed writes the same bytes (default 1)
//
// Example: karst_samplegen udas Stage01.udas --members 12 --bytes 65536 --sound 4 --seed 1

#include "udas_samples.hpp"

#include <array>
#include <string>

#include "karst/error.hpp"
#include "karst/files.hpp"
#include "sample_args.hpp"
#include "sample_random.hpp"
#include "karst/udas_layout.hpp"

namespace karst::samples {

namespace {


std::vector<std::uint8_t> RandomBytes(SampleRandom& random, std::uint64_t size) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    random.Fill(bytes);
    return bytes;
}

udas::ExtensionEntry Extension(const char* text) {
    udas::ExtensionEntry entry{};
    for (std::size_t k = 0; k < 3 && text[k] != 0; ++k) entry[k] = static_cast<std::uint8_t>(text[k]);
    return entry;
}

}  // namespace

std::vector<std::uint8_t> MakeUdasSample(const UdasSampleOptions& options) {
    SampleRandom random(options.seed);
    // Sizes: a weight per member, the last member taking what rounding leaves.
    std::vector<std::uint64_t> weights(options.members);
    std::uint64_t weightSum = 0;
    for (auto& weight : weights) weightSum += weight = 1 + random.Next() % 64;
    static constexpr std::array<const char*, 4> kExtensions{"TPL", "MDL", "TEX", ""};

    std::vector<udas::FileBytes> files;
    std::uint64_t left = options.bytes;
    for (std::uint32_t i = 0; i < options.members; ++i) {
        const std::uint64_t size = i + 1 == options.members ? left : options.bytes / weightSum * weights[i] +
                                                                     options.bytes % weightSum * weights[i] / weightSum;
        left -= size;
        files.push_back({RandomBytes(random, size), Extension(kExtensions[i % kExtensions.size()])});
    }
    if (options.soundFlag > 0) files.push_back({RandomBytes(random, options.soundBytes), Extension("SND")});
    return udas::WriteArchive(options.soundFlag, files);
}

int UdasMain(const std::filesystem::path& out, const SampleArgs& args) {
    UdasSampleOptions options;
    options.members = static_cast<std::uint32_t>(args.Number("members", options.members));
    options.bytes = args.Number("bytes", options.bytes);
    options.soundFlag = static_cast<std::int32_t>(static_cast<std::uint32_t>(args.Number("sound", 0)));
    options.soundBytes = args.Number("sound-bytes", options.soundBytes);
    options.seed = args.Number("seed", options.seed);
    if (!WriteWholeFile(karst::RealDisk(), out, MakeUdasSample(options))) throw Error("cannot write " + out.string());
    return 0;
}

}  // namespace karst::samples
