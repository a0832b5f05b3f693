#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace karstkit::samples {

// splitmix64: the same numbers on every host, so a seed always gives the same sample.
class SampleRandom {
public:
    explicit SampleRandom(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number below `bound` (0 when `bound` is 0).
    std::uint64_t Below(std::uint64_t bound) { return bound == 0 ? 0 : Next() % bound; }
    void Fill(std::span<std::uint8_t> bytes) {
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            const std::uint64_t word = Next();
            for (std::size_t b = 0; b < 8 && i + b < bytes.size(); ++b) {
                bytes[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
            }
        }
    }

private:
    std::uint64_t state_;
};

}  // namespace karstkit::samples
