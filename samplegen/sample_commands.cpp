// The sample generator's commands: each one takes its keys from the command line and
// writes its samples below the output path, through the disk layer. The samples
// themselves are made in memory by the pure code of the other files.

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include "archive_evd_samples.hpp"
#include "evd_samples.hpp"
#include "game_samples.hpp"
#include "karstkit/error.hpp"
#include "karstkit/output.hpp"
#include "karstkit/pack_layout.hpp"
#include "pack_samples.hpp"
#include "sample_args.hpp"
#include "texture_samples.hpp"
#include "udas_samples.hpp"

namespace karstkit::samples {

namespace fs = std::filesystem;

void WriteGameSample(const fs::path& folder) {
    for (const auto& file : GameSampleFiles()) {
        const fs::path path = folder / file.path;
        std::error_code ignored;
        fs::create_directories(path.parent_path(), ignored);
        if (!WriteWholeFile(karstkit::RealDisk(), path, file.bytes)) throw Error("cannot write " + path.string());
    }
}

// Keys of "karstkit_samplegen evd <archive>": --members, --bytes, --seed, --tpl (texture
// lists), --pack-id, --textures (comma-separated texture numbers), --header, --padding,
// --tag (text in front of every member's file name), --empty (percentage of the members,
// texture lists aside, that hold no bytes and so share their offset with another).
int EvdMain(const fs::path& out, const SampleArgs& args) {
    EvdSampleOptions options;
    options.members = static_cast<std::uint32_t>(args.Number("members", options.members));
    options.bytes = args.Number("bytes", options.bytes);
    options.seed = static_cast<std::uint32_t>(args.Number("seed", options.seed));
    options.tplMembers = static_cast<std::uint32_t>(args.Number("tpl", options.tplMembers));
    options.packId = static_cast<std::uint32_t>(args.Number("pack-id", options.packId));
    options.headerLength = static_cast<std::uint32_t>(args.Number("header", options.headerLength));
    options.padding = static_cast<std::uint32_t>(args.Number("padding", options.padding));
    options.tag = args.Text("tag", "");
    options.emptyPercent = static_cast<std::uint32_t>(args.Number("empty", options.emptyPercent));
    const std::string textures = args.Text("textures", "");
    if (!textures.empty()) {
        options.textures.clear();
        std::stringstream list(textures);
        for (std::string item; std::getline(list, item, ',');) options.textures.push_back(static_cast<std::uint32_t>(std::stoul(item, nullptr, 0)));
    }
    if (options.tplMembers > options.members) throw Error("--tpl cannot exceed --members");
    if (options.emptyPercent > 100) throw Error("--empty is a percentage");
    if (!WriteWholeFile(karstkit::RealDisk(), out, MakeEvdArchive(options))) throw Error("cannot write " + out.string());
    return 0;
}

// archive-evd: EVD archives for the general archive tool.
//
//   karstkit_samplegen archive-evd <folder> [--key value]...
//
// Keys:
//   --members N    members per archive (default 200)
//   --bytes N      member data per archive in bytes, split at random (default 262144)
//   --seed N       the archives are the same for the same seed (default 1)
//   --header N     header block length, at least 80 (default 96)
//   --padding N    zero bytes between the member table and the data (default 16)
//   --archives N   number of archives (default 1); archive k uses seed + k
//   --name TEXT    file name stem (default "sample"): <folder>/<name>.evd, or
//                  <name>_<k>.evd when there is more than one archive
int ArchiveEvdMain(const fs::path& out, const SampleArgs& args) {
    ArchiveEvdOptions options;
    options.members = static_cast<std::uint32_t>(args.Number("members", options.members));
    options.bytes = args.Number("bytes", options.bytes);
    options.headerLength = static_cast<std::uint32_t>(args.Number("header", options.headerLength));
    options.padding = static_cast<std::uint32_t>(args.Number("padding", options.padding));
    const std::uint64_t seed = args.Number("seed", options.seed);
    const std::uint64_t archives = args.Number("archives", 1);
    const std::string name = args.Text("name", "sample");

    std::error_code error;
    fs::create_directories(out, error);
    for (std::uint64_t k = 0; k < archives; ++k) {
        options.seed = seed + k;
        const std::string file = archives == 1 ? name + ".evd" : name + "_" + std::to_string(k) + ".evd";
        if (!WriteWholeFile(karstkit::RealDisk(), out / file, MakeArchiveEvd(options))) throw Error("cannot write " + (out / file).string());
    }
    return 0;
}

// karstkit_samplegen udas <archive path> [--key value]...
//
//   --members N      table members (default 12)
//   --bytes N        the members' data in total, split into sizes picked from the seed
//                    (default 65536)
//   --sound F        the archive's SoundFlag (default 0): 0 or negative writes no sound
//                    block; a positive value adds a sound block after the members, kept
//                    out of the tables when F is 4 and listed as their last entry otherwise
//   --sound-bytes N  size of the sound block (default 8192)
//   --seed S         the same seed writes the same bytes (default 1)
//
// Example: karstkit_samplegen udas Stage01.udas --members 12 --bytes 65536 --sound 4 --seed 1
int UdasMain(const fs::path& out, const SampleArgs& args) {
    UdasSampleOptions options;
    options.members = static_cast<std::uint32_t>(args.Number("members", options.members));
    options.bytes = args.Number("bytes", options.bytes);
    options.soundFlag = static_cast<std::int32_t>(static_cast<std::uint32_t>(args.Number("sound", 0)));
    options.soundBytes = args.Number("sound-bytes", options.soundBytes);
    options.seed = args.Number("seed", options.seed);
    if (!WriteWholeFile(karstkit::RealDisk(), out, MakeUdasSample(options))) throw Error("cannot write " + out.string());
    return 0;
}

// pack: the keys are listed in pack_samples.hpp.
int PackMain(const fs::path& out, const SampleArgs& args) {
    PackSampleOptions options;
    const auto fromName = pack::PackIdFromName(out.filename().string());
    options.entries = static_cast<std::uint32_t>(args.Number("entries", options.entries));
    options.bytes = args.Number("bytes", options.bytes);
    options.seed = args.Number("seed", options.seed);
    options.packId = static_cast<std::uint32_t>(args.Number("id", fromName.value_or(options.packId)));
    options.other = static_cast<std::uint32_t>(args.Number("other", options.other));
    options.empty = static_cast<std::uint32_t>(args.Number("empty", options.empty));
    const auto bytes = MakePackSample(options);
    if (!WriteWholeFile(karstkit::RealDisk(), out, bytes)) throw Error("cannot write " + out.string());
    return 0;
}

// textures and texture-pack: the keys are listed in texture_samples.hpp.
int TexturesMain(const fs::path& out, const SampleArgs& args) {
    std::error_code ignored;
    fs::create_directories(out, ignored);
    for (const auto& sample : TextureSamples(static_cast<std::uint32_t>(args.Number("side", 256)))) {
        if (!WriteWholeFile(karstkit::RealDisk(), out / sample.name, sample.bytes)) throw Error("cannot write " + (out / sample.name).string());
    }
    return 0;
}

int TexturePackMain(const fs::path& out, const SampleArgs& args) {
    const auto fromName = pack::PackIdFromName(out.filename().string());
    const auto packId = static_cast<std::uint32_t>(args.Number("id", fromName.value_or(0xC2)));
    const auto bytes = MakeTexturePack(packId, static_cast<std::uint32_t>(args.Number("side", 256)));
    if (!WriteWholeFile(karstkit::RealDisk(), out, bytes)) throw Error("cannot write " + out.string());
    return 0;
}

// "karstkit_samplegen game <folder>" writes the sample game folder; it takes no keys.
int GameMain(const fs::path& out, const SampleArgs&) {
    WriteGameSample(out);
    return 0;
}

}  // namespace karstkit::samples
