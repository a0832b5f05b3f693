#pragma once

// Sample texture packs: DDS and TGA entries that are valid images, plus, on request,
// other (.bin) entries and empty entries, laid out as Packwright writes a pack.
//
//   karstkit_samplegen pack <out.pack[.yz2]> [--key value]...
//
//   --entries N   number of entries (default 12)
//   --bytes B     about this many data bytes in all, spread over the entries; every
//                 image is at least 1 x 1 pixel (default 65536)
//   --seed S      the pseudo-random seed: same seed, same pack (default 1)
//   --id X        the pack id, e.g. 0xa0 (default: the first eight hexadecimal digits
//                 of the output file's name, else 0xa0)
//   --other K     K of the entries are other data, stored under ".bin" names (default 0)
//   --empty K     K of the entries are empty (default 0)
//
// DDS entries are uncompressed 32-bit BGRA images with a 128-byte header; TGA entries
// are uncompressed true-colour images of 24 or 32 bits per pixel with an 18-byte header.

#include <cstdint>
#include <vector>

namespace karstkit::samples {

struct PackSampleOptions {
    std::uint32_t entries = 12;
    std::uint64_t bytes = 65536;
    std::uint64_t seed = 1;
    std::uint32_t packId = 0xa0;
    std::uint32_t other = 0;
    std::uint32_t empty = 0;
};

std::vector<std::uint8_t> MakePackSample(const PackSampleOptions& options);

}  // namespace karstkit::samples
