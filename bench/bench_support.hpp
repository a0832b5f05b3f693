#pragma once

// What the texture benchmarks share: a rate counted against processor time, and the
// two sample textures they measure.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "texture_samples.hpp"

namespace karstkit::bench {

inline double ProcessorSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Runs `make` for about `seconds` of processor time and gives back how many it made
// per second of it (on an idle machine the same as per second of wall-clock time).
template <class Make>
double PerSecond(double seconds, Make&& make) {
    std::size_t made = 0, bytes = 0;
    const double start = ProcessorSeconds();
    double elapsed = 0;
    do {
        for (int i = 0; i < 20; ++i, ++made) bytes += make();
        elapsed = ProcessorSeconds() - start;
    } while (elapsed < seconds);
    if (bytes == 0) std::puts("");  // keeps the work from being optimised away
    return static_cast<double>(made) / elapsed;
}

struct BenchTexture {
    const char* name;
    std::vector<std::uint8_t> file;
};

// The sample generator's pictures with their full mip chains: 256 x 256 DXT1 and
// 1024 x 1024 DXT5.
inline std::vector<BenchTexture> BenchTextures() {
    using namespace karstkit::samples;
    return {
        {"256 x 256 DXT1", MakeBlockDds(MakePicture(256, 256, 1, PictureAlpha::kOpaque), BlockFormat::kDxt1, 9)},
        {"1024 x 1024 DXT5", MakeBlockDds(MakePicture(1024, 1024, 5, PictureAlpha::kSoft), BlockFormat::kDxt5, 11)},
    };
}

}  // namespace karstkit::bench
