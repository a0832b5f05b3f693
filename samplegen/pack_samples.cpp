/*
 * Builds a sample texture pack in memory. Entry kinds are chosen and shuffled first. Each entry's
 * record slot and data are then appended in turn behind zeroed space left at the front, and that
 * space gets the header last, once every entry size is known. All choices draw from one
 * SampleRandom in a fixed order, so the same options always give the same bytes. Image sizes come
 * from an even split of the byte budget, so the total only approximates --bytes.
 */
#include "pack_samples.hpp"

#include <algorithm>
#include <string>

#include "karstkit/error.hpp"
#include "karstkit/pack_layout.hpp"
#include "sample_random.hpp"
#include "texture_samples.hpp"

namespace karstkit::samples {

namespace {

// Width and height of an image of about `pixels` pixels, the width a power of two.
std::pair<std::uint32_t, std::uint32_t> Dimensions(std::uint64_t pixels, std::uint32_t maxSide) {
    // Width doubles while a square of twice the width still fits, so it ends as the largest power
    // of two up to 4096 whose square is at most `pixels`, and height takes the rest. For 4000
    // pixels: 64 x 64 = 4096 is too many, so width is 32 and height is 4000 / 32 = 125.
    pixels = std::max<std::uint64_t>(pixels, 1);
    std::uint32_t width = 1;
    while (width < 4096 && std::uint64_t{width} * 2 * width * 2 <= pixels) width *= 2;
    const auto height = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(pixels / width, 1, maxSide));
    return {width, height};
}

void AppendDds(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height, SampleRandom& random) {
    constexpr std::uint32_t kAlphaPixels = 0x1, kRgb = 0x40;
    AppendDdsHeader(out, width, height, width * 4, 1,
                    {kRgb | kAlphaPixels, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
    // The pixel data is random bytes right behind the header, 4 bytes a pixel, matching the pitch
    // of width * 4 given to the header.
    const std::size_t start = out.size();
    out.resize(start + std::size_t{width} * height * 4);
    random.Fill(std::span(out).subspan(start, out.size() - start));
}

void AppendTga(std::vector<std::uint8_t>& out, std::uint16_t width, std::uint16_t height, std::uint8_t bits,
               SampleRandom& random) {
    // Uncompressed true colour, bottom-left origin, alpha bits for 32 bits.
    AppendTgaHeader(out, 2, 0, 0, width, height, bits, bits == 32 ? 8 : 0);
    const std::size_t start = out.size();
    out.resize(start + std::size_t{width} * height * (bits / 8));
    random.Fill(std::span(out).subspan(start, out.size() - start));
}

enum class Kind { kDds, kTga, kOther, kEmpty };

}  // namespace

std::vector<std::uint8_t> MakePackSample(const PackSampleOptions& options) {
    if (std::uint64_t{options.other} + options.empty > options.entries) {
        throw Error("--other and --empty together exceed --entries");
    }
    SampleRandom random(options.seed);
    // Which entry is which kind: the other and empty entries at seeded positions.
    std::vector<Kind> kinds(options.entries, Kind::kDds);
    for (auto& kind : kinds) kind = random.Below(2) == 0 ? Kind::kDds : Kind::kTga;
    // Every slot draws its DDS-or-TGA choice before the first slots are overwritten with other and
    // empty kinds, so the number of draws does not depend on --other or --empty.
    std::fill_n(kinds.begin(), options.other, Kind::kOther);
    std::fill_n(kinds.begin() + options.other, options.empty, Kind::kEmpty);
    // The Fisher-Yates shuffle moves the other and empty entries from the front to seeded
    // positions.
    for (std::size_t i = kinds.size(); i > 1; --i) std::swap(kinds[i - 1], kinds[random.Below(static_cast<std::uint32_t>(i))]);

    // The even per-entry share, rounded down: 65536 bytes over 12 entries gives 5461. With no
    // entries the budget is 0, which avoids dividing by zero.
    const std::uint64_t budget = options.entries == 0 ? 0 : options.bytes / options.entries;
    // Entries are appended behind room for the header; each record is filled in once
    // its entry's size is known, the header at the end.
    std::vector<std::uint8_t> out(8 + 4 * std::size_t{options.entries});
    std::vector<std::uint64_t> sizes;
    for (const Kind kind : kinds) {
        const std::size_t recordAt = out.size();
        out.resize(recordAt + pack::kRecordSize);
        const std::size_t start = out.size();
        std::uint32_t type = pack::kTypeOther;
        switch (kind) {
            case Kind::kDds: {
                // 128 header bytes come off the share, and 4 bytes go to each pixel: 5461 gives
                // 1333 pixels, so a 32 x 41 image of 5376 bytes. A share of 128 or less still gets
                // a 1 x 1 image.
                const auto [width, height] = Dimensions(budget > 128 ? (budget - 128) / 4 : 1, 65535);
                AppendDds(out, width, height, random);
                type = pack::kTypeDds;
                break;
            }
            case Kind::kTga: {
                const std::uint8_t bits = random.Below(2) == 0 ? 24 : 32;
                // The TGA header is 18 bytes and a pixel is 3 or 4 bytes. Sides are clamped to
                // 65535 so they fit the 16-bit fields.
                const auto [width, height] = Dimensions(budget > 18 ? (budget - 18) / (bits / 8) : 1, 65535);
                AppendTga(out, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), bits, random);
                type = pack::kTypeTga;
                break;
            }
            case Kind::kOther: {
                // At least one byte is kept, so the write to out[start] always has a byte to
                // change, even with a zero budget.
                out.resize(start + static_cast<std::size_t>(std::max<std::uint64_t>(budget, 1)));
                random.Fill(std::span(out).subspan(start, out.size() - start));
                out[start] = 'B';  // never the start of a DDS or TGA image
                break;
            }
            case Kind::kEmpty:
                // An empty entry adds nothing, so it keeps its record but has a data size of 0.
                break;
        }
        // The size counts only the entry's data, not its record, which sits just before `start`.
        const auto size = out.size() - start;
        const auto record = pack::EntryRecord(static_cast<std::uint32_t>(size), options.packId, type);
        std::copy(record.begin(), record.end(), out.begin() + static_cast<std::ptrdiff_t>(recordAt));
        sizes.push_back(size);
    }
    // The header is built from all sizes and copied over the zeroed bytes reserved when `out` was
    // created.
    const auto header = pack::BuildHeader(options.packId, sizes);
    std::copy(header.begin(), header.end(), out.begin());
    return out;
}


}  // namespace karstkit::samples
