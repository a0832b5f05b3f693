// Texture thumbnails per second on one core (the program is single-threaded), counted
// against the processor time the program used, so that other work on the machine
// does not lower the figure (on an idle machine the two agree):
//
//   karst_thumbnail_bench [seconds per figure, default 2]
//
// Build it optimised (cmake --workflow --preset release; build/release/bench/). The
// textures are the sample generator's pictures with their full mip chains: 256 x 256
// DXT1 and 1024 x 1024 DXT5. Two figures each: the thumbnail alone (the top level
// decoded and scaled to 128 pixels in one pass, over the checkerboard), and with its
// PNG file and data: URI as a page embeds them.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "karst/thumbnail.hpp"
#include "texture_samples.hpp"

namespace {

// Runs `make` for about `seconds` of processor time and gives back how many it made
// per second of it.
template <class Make>
double PerSecond(double seconds, Make&& make) {
    std::size_t made = 0, bytes = 0;
    const std::clock_t start = std::clock();
    double elapsed = 0;
    do {
        for (int i = 0; i < 20; ++i, ++made) bytes += make();
        elapsed = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    } while (elapsed < seconds);
    if (bytes == 0) std::puts("");  // keeps the work from being optimised away
    return static_cast<double>(made) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace karst::samples;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
    };
    const Case cases[] = {
        {"256 x 256 DXT1", MakeBlockDds(MakePicture(256, 256, 1, PictureAlpha::kOpaque), BlockFormat::kDxt1, 9)},
        {"1024 x 1024 DXT5", MakeBlockDds(MakePicture(1024, 1024, 5, PictureAlpha::kSoft), BlockFormat::kDxt5, 11)},
    };
    std::printf("%-18s %22s %30s\n", "texture", "thumbnails/s", "with PNG and data: URI");
    for (const auto& c : cases) {
        const double thumbnails = PerSecond(seconds, [&] { return karst::texture::Thumbnail(c.file).rgba.size(); });
        const double pages = PerSecond(seconds, [&] {
            return karst::texture::PngDataUri(karst::texture::Thumbnail(c.file)).size();
        });
        std::printf("%-18s %22.0f %30.0f\n", c.name, thumbnails, pages);
    }
    return 0;
}
