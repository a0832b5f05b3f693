// Texture thumbnails per second on one core (the program is single-threaded), counted
// against the processor time the program used, so that other work on the machine
// does not lower the figure (on an idle machine the two agree):
//
//   karstkit_thumbnail_bench [seconds per figure, default 2]
//
// Build it optimised (cmake --workflow --preset release; build/release/bench/). The
// textures are the sample generator's pictures with their full mip chains: 256 x 256
// DXT1 and 1024 x 1024 DXT5. Two figures each: the thumbnail alone (the top level
// decoded and scaled to 128 pixels in one pass, over the checkerboard), and with its
// PNG file and data: URI as a page embeds them.

#include <cstdio>
#include <cstdlib>

#include "bench_support.hpp"
#include "karstkit/texture_thumbnail.hpp"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const auto cases = karstkit::bench::BenchTextures();
    std::printf("%-18s %22s %30s\n", "texture", "thumbnails/s", "with PNG and data: URI");
    for (const auto& c : cases) {
        const double thumbnails = karstkit::bench::PerSecond(seconds, [&] { return karstkit::texture::Thumbnail(c.file).rgba.size(); });
        const double pages = karstkit::bench::PerSecond(seconds, [&] {
            return karstkit::texture::PngDataUri(karstkit::texture::Thumbnail(c.file)).size();
        });
        std::printf("%-18s %22.0f %30.0f\n", c.name, thumbnails, pages);
    }
    return 0;
}
