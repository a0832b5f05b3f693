#include "karstkit/texture_thumbnail.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

#include "decoder.hpp"

namespace karstkit::texture {

namespace {

constexpr std::uint32_t kSquare = 8;
constexpr std::uint64_t kWhite = 255, kGrey = 204;

// n / d rounded to the nearest, for many n by one d: the quotient estimated through a
// floating-point reciprocal (off by one at most, for the sums here stay far below
// 2^53), then made exact. Saves an integer division per channel and pixel.
class Divider {
public:
    explicit Divider(std::uint64_t divisor) : divisor_(divisor), inverse_(1.0 / static_cast<double>(divisor)) {}
    std::uint64_t Divisor() const { return divisor_; }
    std::uint64_t Rounded(std::uint64_t n) const {
        const std::uint64_t m = n + divisor_ / 2;
        auto q = static_cast<std::uint64_t>(static_cast<double>(m) * inverse_);
        if (q * divisor_ > m) {
            --q;
        } else if (m - q * divisor_ >= divisor_) {
            ++q;
        }
        return q;
    }

private:
    std::uint64_t divisor_;
    double inverse_;
};

// Adds every source pixel to the thumbnail pixel it falls in: source column x goes to
// x * width / sourceWidth, and rows alike, so that each thumbnail pixel averages a
// box of whole source pixels. Colours are summed weighted by alpha, so that
// transparent pixels lend their colour to nothing. Rows come in order (from the top
// or from the bottom), so only one thumbnail row is summed at a time.
class ScaleSink final : public detail::RowSink {
public:
    ScaleSink(std::uint32_t sourceWidth, std::uint32_t sourceHeight, const ThumbnailOptions& options)
        : sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), background_(options.background) {
        std::tie(image_.width, image_.height) = ThumbnailSize(sourceWidth, sourceHeight, options.maxSide);
        image_.rgba.resize(std::size_t{image_.width} * image_.height * 4);
        if (image_.rgba.empty()) return;  // an image without pixels has none to add
        // Source column x falls into column x * width / sourceWidth; the first source
        // column of column c is the least x with x * width >= c * sourceWidth.
        columnStart_.resize(std::size_t{image_.width} + 1);
        for (std::uint32_t c = 0; c <= image_.width; ++c) {
            columnStart_[c] = static_cast<std::uint32_t>(Ceil(std::uint64_t{c} * sourceWidth, image_.width));
        }
        sums_.resize(image_.width);
    }

    void Row(std::uint32_t y, const std::uint8_t* rgba) override {
        const auto row = static_cast<std::uint32_t>(std::uint64_t{y} * image_.height / sourceHeight_);
        if (row != row_) {
            Flush();
            row_ = row;
        }
        const std::uint8_t* const start = rgba;
        for (std::uint32_t c = 0; c < image_.width; ++c) {
            std::uint64_t red = 0, green = 0, blue = 0, alpha = 0;
            for (const std::uint8_t* end = start + std::size_t{columnStart_[c + 1]} * 4; rgba < end; rgba += 4) {
                const std::uint32_t a = rgba[3];
                red += rgba[0] * a;
                green += rgba[1] * a;
                blue += rgba[2] * a;
                alpha += a;
            }
            Sum& sum = sums_[c];
            sum[0] += red;
            sum[1] += green;
            sum[2] += blue;
            sum[3] += alpha;
        }
    }

    Image Finish() {
        Flush();
        return std::move(image_);
    }

private:
    using Sum = std::array<std::uint64_t, 4>;  // red, green, blue times alpha; alpha

    // Writes the summed row into the thumbnail and starts the sums afresh.
    void Flush() {
        if (row_ >= image_.height || image_.rgba.empty()) return;
        const std::uint64_t rows = RowsInto(row_);
        // The alpha sum if every pixel were opaque: a column holds one of two counts.
        const std::uint64_t fewer = sourceWidth_ / image_.width;
        const std::array<Divider, 2> full{Divider(255 * rows * fewer), Divider(255 * rows * (fewer + 1))};
        std::uint8_t* out = &image_.rgba[std::size_t{row_} * image_.width * 4];
        for (std::uint32_t x = 0; x < image_.width; ++x, out += 4) {
            Sum& sum = sums_[x];
            const Divider& opaque = full[columnStart_[x + 1] - columnStart_[x] - fewer];
            if (background_ == Background::kCheckerboard) {
                const std::uint64_t square = (x / kSquare + row_ / kSquare) % 2 == 0 ? kWhite : kGrey;
                const std::uint64_t behind = square * (opaque.Divisor() - sum[3]);
                for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(opaque.Rounded(sum[c] + behind));
                out[3] = 255;
            } else if (sum[3] == 0) {
                std::fill_n(out, 4, std::uint8_t{0});
            } else {
                const Divider alpha(sum[3]);
                for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(alpha.Rounded(sum[c]));
                out[3] = static_cast<std::uint8_t>(opaque.Rounded(sum[3] * 255));
            }
            sum = {};
        }
        row_ = kNoRow;
    }

    // How many source rows fall into thumbnail row y.
    std::uint64_t RowsInto(std::uint32_t y) const {
        // Source row s falls into row s * height / sourceHeight; the first source row
        // of row y is the least s with s * height >= y * sourceHeight.
        return Ceil((y + std::uint64_t{1}) * sourceHeight_, image_.height) - Ceil(std::uint64_t{y} * sourceHeight_, image_.height);
    }

    static std::uint64_t Ceil(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

    static constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;

    std::uint32_t sourceWidth_, sourceHeight_;
    Background background_;
    Image image_;
    std::vector<std::uint32_t> columnStart_;  // the first source column of each column, and the width
    std::vector<Sum> sums_;  // of the thumbnail row being summed
    std::uint32_t row_ = kNoRow;
};

}  // namespace

std::pair<std::uint32_t, std::uint32_t> ThumbnailSize(std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t maxSide) {
    maxSide = std::max<std::uint32_t>(maxSide, 1);
    const std::uint32_t longer = std::max(width, height);
    if (longer <= maxSide) return {width, height};
    const auto scaled = [&](std::uint64_t side) {
        if (side == 0) return std::uint32_t{0};
        return static_cast<std::uint32_t>(std::max<std::uint64_t>((side * maxSide + longer / 2) / longer, 1));
    };
    return {scaled(width), scaled(height)};
}

Image Thumbnail(std::span<const std::uint8_t> file, const ThumbnailOptions& options) {
    const auto decoder = detail::OpenDrawable(file);
    ScaleSink sink(decoder->Info().width, decoder->Info().height, options);
    decoder->Draw(sink);
    return sink.Finish();
}

Image Thumbnail(const Image& image, const ThumbnailOptions& options) {
    ScaleSink sink(image.width, image.height, options);
    for (std::uint32_t y = 0; y < image.height; ++y) sink.Row(y, image.rgba.data() + std::size_t{y} * image.width * 4);
    return sink.Finish();
}

}  // namespace karstkit::texture
