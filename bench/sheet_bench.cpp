// karst sheet's speed on one core (the program is single-threaded):
//
//   karst_sheet_bench FOLDER [seconds per figure, default 2]
//
// Build it optimised (cmake --workflow --preset release; build/release/bench/).
//  1. Tiles per second of processor time, for the sample generator's 256 x 256 DXT1 and
//     1024 x 1024 DXT5 pictures with their full mip chains: a tile is what the page
//     holds per texture (the description, the thumbnail decoded and scaled in one pass
//     over the checkerboard, its JPEG file as a data: URI, and the tile's HTML).
//  2. The sheet of a pack of 2,000 and of 19,999 entries (the largest pack Packwright
//     creates) of 256 x 256 DXT1 pictures, the digits 0 to 9 in turn: written into
//     FOLDER (the packs too, 0.09 and 0.9 GB, removed afterwards), run as
//     `karst sheet PACK -o PAGE.html` in this process, with its time and the size of
//     its pages. bench/sheet_browser.sh then times how long a browser takes to open the
//     pages left in FOLDER.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "karstkit/output.hpp"
#include "karstkit/pack_layout.hpp"
#include "program.hpp"
#include "sheet.hpp"

namespace {

namespace fs = std::filesystem;
using namespace karstkit::samples;

// A pack of `count` entries, the pictures in turn, written through the disk layer.
void WritePack(const fs::path& path, std::uint32_t count, const std::vector<std::vector<std::uint8_t>>& pictures) {
    std::vector<std::uint64_t> sizes;
    for (std::uint32_t i = 0; i < count; ++i) sizes.push_back(pictures[i % pictures.size()].size());
    auto out = karstkit::AtomicOutput::Create(karstkit::RealDisk(), path, karstkit::Durability::kCached);
    bool written = out && out->Write(karstkit::pack::BuildHeader(0xBE, sizes));
    for (std::uint32_t i = 0; i < count && written; ++i) {
        const auto& picture = pictures[i % pictures.size()];
        written = out->Write(karstkit::pack::EntryRecord(static_cast<std::uint32_t>(picture.size()), 0xBE, 1)) &&
                  out->Write(picture);
    }
    if (!written || !out->Commit()) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: karst_sheet_bench FOLDER [seconds per figure]\n", stderr);
        return 2;
    }
    const fs::path folder = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
    fs::create_directories(folder);

    const auto cases = karstkit::bench::BenchTextures();
    std::printf("%-18s %12s %12s\n", "texture", "tiles/s", "tile bytes");
    for (const auto& c : cases) {
        std::size_t bytes = 0;
        const double tiles = karstkit::bench::PerSecond(seconds, [&] {
            bytes = karstkit::cli::sheet::TileHtml(karstkit::cli::sheet::MakeTile(0, "0000.dds", c.file, true), false).size();
            return bytes;
        });
        std::printf("%-18s %12.0f %12zu\n", c.name, tiles, bytes);
    }

    std::vector<std::vector<std::uint8_t>> pictures;
    for (unsigned digit = 0; digit < 10; ++digit) {
        pictures.push_back(MakeBlockDds(MakePicture(256, 256, digit, PictureAlpha::kOpaque), BlockFormat::kDxt1, 9));
    }
    std::printf("\n%-8s %10s %10s %10s %6s %12s %12s\n", "entries", "pack MB", "seconds", "cpu s", "pages",
                "largest MB", "all MB");
    for (const std::uint32_t count : {2000u, 19999u}) {
        const std::string stem = "sheet-" + std::to_string(count);
        const fs::path pack = folder / (stem + ".pack");
        WritePack(pack, count, pictures);
        const auto packBytes = fs::file_size(pack);
        const std::vector<std::string> args{"sheet", pack.string(), "-o", (folder / (stem + ".html")).string()};
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = karstkit::bench::ProcessorSeconds();
        std::fflush(stdout);
        const int code = karstkit::cli::Run(args, karstkit::RealDisk(), karstkit::Console::Silent());
        const double cpu = karstkit::bench::ProcessorSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fs::remove(pack);
        if (code != 0) return code;
        std::uintmax_t largest = 0, all = 0;
        int pages = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(stem) || entry.path().extension() != ".html") continue;
            ++pages;
            largest = std::max(largest, entry.file_size());
            all += entry.file_size();
        }
        std::printf("%-8u %10.1f %10.2f %10.2f %6d %12.1f %12.1f\n", count, static_cast<double>(packBytes) / 1e6,
                    wall, cpu, pages, static_cast<double>(largest) / 1e6, static_cast<double>(all) / 1e6);
    }
    return 0;
}
