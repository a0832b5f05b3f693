#pragma once

// UDAS sample archives for the demo, the tests and the benchmarks.

#include <cstdint>
#include <vector>

namespace karstkit::samples {

struct UdasSampleOptions {
    std::uint32_t members = 12;       // table members
    std::uint64_t bytes = 65536;      // the members' data in total, split into varied sizes
    std::int32_t soundFlag = 0;       // 0 or less: no sound block; 4: sound block outside the tables
    std::uint64_t soundBytes = 8192;  // size of the sound block when soundFlag is positive
    std::uint64_t seed = 1;           // the same seed gives the same archive
};

// A well-formed archive in the writer's form. Members cycle through the extensions
// TPL, MDL, TEX and none (an entry of four zero bytes); the sound block, when there
// is one, comes last with the extension SND.
std::vector<std::uint8_t> MakeUdasSample(const UdasSampleOptions& options);

}  // namespace karstkit::samples
