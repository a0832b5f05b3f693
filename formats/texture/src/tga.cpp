// TGA: the 18-byte header, the optional colour map and the pixels, uncompressed or
// run-length, in the header's row and column order.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "decoder.hpp"
#include "karstkit/error.hpp"
#include "karstkit/text.hpp"

namespace karstkit::texture::detail {

namespace {

// Decodes TGA images. The constructor rejects data whose first three bytes are not a TGA signature
// or that is shorter than the header, then reads the header fields and works out where the colour
// map and the pixels start. Problem uses those fields to record a format, size or truncation fault
// in the description. Draw builds the colour map, reads the pixels either directly or from
// run-length packets, and hands each finished row to the sink. Draw relies on every field the
// constructor sets.
constexpr std::size_t kHeaderSize = 18;
constexpr unsigned kRunLength = 8;  // added to the image type
constexpr unsigned kColourMapped = 1, kTrueColour = 2, kGrey = 3;
constexpr std::uint8_t kTopOrigin = 0x20, kRightToLeft = 0x10, kAlphaBits = 0x0F;

using Pixel = std::array<std::uint8_t, 4>;

// Little-endian: bytes 0x34, 0x12 give 0x1234.
std::uint32_t Le16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }

// A colour of 15, 16, 24 or 32 bits (blue first); a 16-bit one's top bit is alpha
// when `alphaBit`, a 32-bit one's last byte always.
Pixel Colour(const std::uint8_t* p, unsigned bits, bool alphaBit) {
    // Stored blue, green, red, so the order is reversed here; 24-bit colours get alpha 255.
    if (bits >= 24) return {p[2], p[1], p[0], bits == 32 ? p[3] : std::uint8_t{255}};
    const std::uint32_t v = Le16(p);
    // Red sits in bits 10-14, green in 5-9 and blue in 0-4; 0x7C00 gives red 31 and the other two
    // channels 0.
    const auto five = [](std::uint32_t value) { return ScaleChannel(value & 0x1F, 0x1F); };
    // Without the alpha bit the colour is opaque; with it, bit 15 set gives alpha 255 and clear
    // gives 0.
    const bool opaque = !alphaBit || (v & 0x8000) != 0;
    return {five(v >> 10), five(v >> 5), five(v), opaque ? std::uint8_t{255} : std::uint8_t{0}};
}

bool LooksLikeTga(std::span<const std::uint8_t> file) {
    // Byte 1 is the colour-map flag and may only be 0 or 1; byte 2 is the image type.
    if (file.size() < 3 || file[1] > 1) return false;
    const unsigned type = file[2] & ~kRunLength;
    // With the run-length bit removed, the type must be 1, 2 or 3, so 10 passes as run-length
    // true-colour, while 0 and 4 fail.
    return type >= kColourMapped && type <= kGrey && (file[2] & ~(kRunLength | 3u)) == 0;
}

class TgaDecoder final : public Decoder {
public:
    explicit TgaDecoder(std::span<const std::uint8_t> file) : file_(file) {
        // The signature is checked before the size, so only data that passes it reports a
        // truncated header, as in "5 of 18 bytes".
        if (!LooksLikeTga(file)) throw Error("not a DDS or TGA image");
        if (file.size() < kHeaderSize) {
            throw Error(Sprintf("truncated TGA header: %zu of %zu bytes", file.size(), kHeaderSize));
        }
        kind_ = file[2] & ~kRunLength;
        runLength_ = (file[2] & kRunLength) != 0;
        const bool hasMap = file[1] == 1;
        mapFirst_ = Le16(&file[3]);
        // mapLength_ stays zero without a map, so a colour-mapped image then fails in Problem.
        mapLength_ = hasMap ? Le16(&file[5]) : 0;
        mapBits_ = file[7];
        depth_ = file[16];
        descriptor_ = file[17];
        description_.container = Container::kTga;
        description_.width = Le16(&file[12]);
        description_.height = Le16(&file[14]);
        description_.format = Sprintf("TGA %s%s %u-bit",
                                      kind_ == kColourMapped ? "colour-mapped" : kind_ == kTrueColour ? "true-colour" : "grey",
                                      runLength_ ? " RLE" : "", depth_);
        if (kind_ == kColourMapped) description_.format += Sprintf(" (%u-bit colours)", mapBits_);
        // Byte 0 is the length of the ID field that follows the header. With ID length 0 and 216
        // 24-bit entries, the map starts at 18 and takes 648 bytes, so the pixels start at 666.
        mapOffset_ = kHeaderSize + file[0];
        const std::uint64_t mapBytes = std::uint64_t{mapLength_} * ((mapBits_ + 7u) / 8);
        pixelsOffset_ = mapOffset_ + mapBytes;
        // This runs last because Problem reads the format, the dimensions and both offsets set
        // above.
        description_.problem = Problem(mapBytes);
    }

    void Draw(RowSink& sink) const override {
        const std::uint32_t width = description_.width, height = description_.height;
        const std::uint64_t count = std::uint64_t{width} * height;
        // Rounded up, so 15-bit pixels take 2 bytes.
        const std::size_t bytes = (depth_ + 7u) / 8;
        std::vector<Pixel> map;
        if (kind_ == kColourMapped) {
            map.resize(mapLength_);
            const std::size_t entryBytes = (mapBits_ + 7u) / 8;
            for (std::size_t i = 0; i < map.size(); ++i) {
                map[i] = Colour(&file_[mapOffset_ + i * entryBytes], mapBits_, AlphaBit(mapBits_));
            }
        }
        const auto read = [&](const std::uint8_t* p) -> Pixel {
            if (kind_ == kGrey) return {p[0], p[0], p[0], 255};
            if (kind_ == kTrueColour) return Colour(p, depth_, AlphaBit(depth_));
            // The index is checked against the range from mapFirst_ up to mapFirst_ + mapLength_.
            // Testing the lower bound first keeps the subtraction from wrapping. With mapFirst_ 0
            // and 216 entries, index 250 throws.
            const std::uint32_t index = bytes == 1 ? p[0] : Le16(p);
            if (index < mapFirst_ || index - mapFirst_ >= mapLength_) {
                throw Error(Sprintf("colour index %u outside the colour map", index));
            }
            return map[index - mapFirst_];
        };

        std::vector<std::uint8_t> row(std::size_t{width} * 4);
        std::uint32_t x = 0, stored = 0;
        // Each full row is flushed and x restarts at 0, so a run-length packet may span rows.
        const auto put = [&](const Pixel& pixel) {
            std::memcpy(&row[std::size_t{x} * 4], pixel.data(), 4);
            if (++x < width) return;
            if ((descriptor_ & kRightToLeft) != 0) {
                for (std::uint32_t l = 0, r = width - 1; l < r; ++l, --r) {
                    std::swap_ranges(&row[std::size_t{l} * 4], &row[std::size_t{l} * 4 + 4], &row[std::size_t{r} * 4]);
                }
            }
            // With a bottom origin the first stored row is the last one: for height 5, stored row
            // 0 becomes row 4.
            sink.Row((descriptor_ & kTopOrigin) != 0 ? stored : height - 1 - stored, row.data());
            ++stored;
            x = 0;
        };

        std::size_t at = pixelsOffset_;
        if (!runLength_) {  // the header check saw every byte there
            for (std::uint64_t i = 0; i < count; ++i, at += bytes) put(read(&file_[at]));
            return;
        }
        for (std::uint64_t left = count; left > 0;) {
            const auto need = [&](std::size_t n) {
                // Comparing against the remaining bytes avoids overflow in at + n.
                if (n > file_.size() - at) {
                    throw Error("truncated data: the run-length packets end before the image is complete");
                }
            };
            need(1);
            const std::uint8_t packet = file_[at++];
            // The low 7 bits give 1 to 128 pixels, capped at what is left: 0x7F with 64 pixels
            // left gives 64.
            const auto run = static_cast<std::uint32_t>(std::min<std::uint64_t>((packet & 0x7F) + 1u, left));
            left -= run;
            // Set high bit: one pixel repeated run times. Clear: run literal pixels.
            if ((packet & 0x80) != 0) {
                need(bytes);
                const Pixel pixel = read(&file_[at]);
                at += bytes;
                for (std::uint32_t i = 0; i < run; ++i) put(pixel);
            } else {
                need(run * bytes);
                for (std::uint32_t i = 0; i < run; ++i, at += bytes) put(read(&file_[at]));
            }
        }
    }

private:
    // Only 16-bit colours carry an alpha bit, and only when the descriptor declares alpha bits.
    bool AlphaBit(unsigned bits) const { return bits == 16 && (descriptor_ & kAlphaBits) != 0; }

    std::string Problem(std::uint64_t mapBytes) const {
        const std::uint32_t width = description_.width, height = description_.height;
        const bool trueColour = depth_ == 15 || depth_ == 16 || depth_ == 24 || depth_ == 32;
        if (kind_ == kColourMapped) {
            if (mapLength_ == 0) return "colour-mapped image without a colour map";
            if (depth_ != 8 && depth_ != 16) return "unsupported format: " + description_.format;
            if (mapBits_ != 15 && mapBits_ != 16 && mapBits_ != 24 && mapBits_ != 32) {
                return "unsupported format: " + description_.format;
            }
        } else if (kind_ == kTrueColour ? !trueColour : depth_ != 8) {
            return "unsupported format: " + description_.format;
        }
        if (auto problem = BadDimensions(width, height); !problem.empty()) return problem;
        // When the map starts past the end, the bytes held are reported as 0. For example, a map
        // of 648 bytes in a file with 100 bytes after the header fails here.
        if (mapOffset_ + mapBytes > file_.size()) {
            return Sprintf("truncated data: the colour map needs %llu bytes, the file holds %llu",
                           static_cast<unsigned long long>(mapBytes),
                           static_cast<unsigned long long>(file_.size() - std::min(file_.size(), mapOffset_)));
        }
        // With 16000 x 16000 pixels at 32 bits, run-length data needs at least 2000000 packets of
        // 5 bytes, which is 10000000 bytes.
        const std::uint64_t count = std::uint64_t{width} * height;
        const std::uint64_t bytes = (depth_ + 7u) / 8;
        // A run-length packet is one byte and one pixel for at most 128 pixels.
        const std::uint64_t needed = runLength_ ? (count + 127) / 128 * (1 + bytes) : count * bytes;
        return MissingData(width, height, needed, pixelsOffset_, file_.size(), runLength_);
    }

    std::span<const std::uint8_t> file_;
    unsigned kind_ = 0;
    bool runLength_ = false;
    std::uint32_t mapFirst_ = 0;
    std::uint32_t mapLength_ = 0;
    unsigned mapBits_ = 0;
    unsigned depth_ = 0;
    std::uint8_t descriptor_ = 0;
    std::size_t mapOffset_ = 0;
    std::size_t pixelsOffset_ = 0;
};

}  // namespace

// The constructor throws for data that is not a TGA image or has a truncated header, so no decoder
// is returned then.
std::unique_ptr<Decoder> OpenTga(std::span<const std::uint8_t> file) { return std::make_unique<TgaDecoder>(file); }

}  // namespace karstkit::texture::detail
