// karstkit_samplegen: writes well-formed sample archives of every format the toolkit
// handles, with chosen sizes and member counts.
//
//   karstkit_samplegen <format> <output path> [--key value]...
//
// Formats: evd (cutscene archive), archive-evd (archive laid out for the general
// edition), udas, pack, textures (a folder of sample DDS and TGA textures),
// texture-pack (a texture pack of them), and game (a small game folder for the whole
// workflow). Each format's file lists the keys it takes.

#include <cstdio>
#include <string>
#include <vector>

#include "karstkit/error.hpp"
#include "sample_args.hpp"

namespace {

int Usage() {
    std::fputs("usage: karstkit_samplegen <evd|archive-evd|udas|pack|textures|texture-pack|game> <output path> [--key value]...\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string format = argv[1];
    const std::filesystem::path out = argv[2];
    const std::vector<std::string> rest(argv + 3, argv + argc);
    try {
        const auto args = karstkit::samples::SampleArgs::Parse(rest);
        if (format == "evd") return karstkit::samples::EvdMain(out, args);
        if (format == "archive-evd") return karstkit::samples::ArchiveEvdMain(out, args);
        if (format == "udas") return karstkit::samples::UdasMain(out, args);
        if (format == "pack") return karstkit::samples::PackMain(out, args);
        if (format == "textures") return karstkit::samples::TexturesMain(out, args);
        if (format == "texture-pack") return karstkit::samples::TexturePackMain(out, args);
        if (format == "game") return karstkit::samples::GameMain(out, args);
    } catch (const karstkit::Error& error) {
        std::fprintf(stderr, "karstkit_samplegen: %s\n", error.what());
        return 1;
    }
    return Usage();
}
