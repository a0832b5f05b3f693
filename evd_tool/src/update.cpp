// The model update's disk work: loading the updated models, and writing the dummy
// image over the textures that a replaced texture list names.

#include <filesystem>

#include "karst/dir.hpp"
#include "karst/disk.hpp"
#include "karst/error.hpp"
#include "karst/files.hpp"
#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"
#include "program.hpp"

namespace karst::evd_tool {

namespace fs = std::filesystem;

std::vector<cutscene::UpdatedModel> LoadUpdatedModels(const std::string& dir) {
    std::error_code error;
    const auto entries = ListDirectory(ArgumentPath(dir), error);
    if (error) {
        throw Error(ErrorKind::kCannotOpen, dir, Sprintf("Couldn't open updated model files directory %s", dir.c_str()));
    }
    std::vector<cutscene::UpdatedModel> models;
    for (const auto& entry : entries) {
        if (!entry.isRegularFile || !cutscene::IsModelKind(entry.name)) continue;
        auto content = ReadWholeFile(ArgumentPath(dir) / HostPathFromBytes(entry.name));
        if (!content) {
            const std::string shown = dir + "\\" + entry.name;
            throw Error(ErrorKind::kCannotOpen, shown, Sprintf("Couldn't open updated model file %s", shown.c_str()));
        }
        models.push_back({entry.name, std::move(*content)});
    }
    return models;
}

namespace {

bool Opens(const fs::path& path) { return InputFile::Open(path).has_value(); }

// A texture that could not be replaced: `what` and its name as the user gave the packs.
Error TextureError(const char* what, const std::string& texture) {
    return Error(ErrorKind::kTexture, texture, std::string(what) + " " + texture);
}

}  // namespace

int ReplaceCutsceneTextures(const cutscene::TplMember& tpl, std::string_view packsDir) {
    int replaced = 0;
    for (std::uint32_t t = 0; t < tpl.textureCount; ++t) {
        const std::uint32_t packId = tpl.PackId();
        const std::uint32_t number = tpl.TextureNumber(t);
        const fs::path dds = ArgumentPath(cutscene::TexturePath(packsDir, packId, number, "dds"));
        const fs::path tga = ArgumentPath(cutscene::TexturePath(packsDir, packId, number, "tga"));
        // A ".dds" that is there decides, even when it cannot be read: the message
        // then names it, not the ".tga" that was never looked for.
        const bool isDds = RealDisk().Inspect(dds) != Occupant::kNothing;
        if (!Opens(isDds ? dds : tga)) {
            throw TextureError("Couldn't open cutscene's original texture file",
                               cutscene::TexturePath(packsDir, packId, number, isDds ? "dds" : "tga"));
        }
        // The dummy takes the ".tga" name only when complete, so a failure leaves the
        // original texture as it was; an older ".tga" of this number is replaced.
        if (!WriteWholeFile(tga, cutscene::kDummyTexture)) {
            throw TextureError("Couldn't write dummy texture file", cutscene::TexturePath(packsDir, packId, number, "tga"));
        }
        // One file of this number remains.
        if (isDds && !RealDisk().Remove(dds)) {
            throw TextureError("Couldn't rename dummy texture file", cutscene::TexturePath(packsDir, packId, number, "dds"));
        }
        ++replaced;
    }
    return replaced;
}

}  // namespace karst::evd_tool
