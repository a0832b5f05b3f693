#include "update.hpp"

#include <filesystem>

#include "karst/dir.hpp"
#include "karst/disk.hpp"
#include "karst/error.hpp"
#include "karst/files.hpp"
#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"

namespace karst::evdtool {

namespace fs = std::filesystem;

bool IsModelKind(std::string_view name) {
    if (name.size() < 4 || name[name.size() - 4] != '.') return false;
    const char a = AsciiUpper(name[name.size() - 3]);
    const char b = AsciiUpper(name[name.size() - 2]);
    const char c = AsciiUpper(name[name.size() - 1]);
    return (a == 'B' || a == 'T') && (b == 'I' || b == 'P') && (c == 'N' || c == 'L');
}

std::vector<UpdatedModel> LoadUpdatedModels(const std::string& dir) {
    std::error_code error;
    const auto entries = ListDirectory(ArgumentPath(dir), error);
    if (error) throw Error(Sprintf("\n Error: Couldn't open updated model files directory %s", dir.c_str()));
    std::vector<UpdatedModel> models;
    for (const auto& entry : entries) {
        if (!entry.isRegularFile || !IsModelKind(entry.name)) continue;
        auto content = ReadWholeFile(ArgumentPath(dir) / HostPathFromBytes(entry.name));
        if (!content) {
            throw Error(Sprintf("\n Error: Couldn't open updated model file %s\\%s", dir.c_str(), entry.name.c_str()));
        }
        models.push_back({entry.name, std::move(*content)});
    }
    return models;
}

const UpdatedModel* FindUpdatedModel(std::span<const UpdatedModel> models, std::string_view memberName) {
    const auto slash = memberName.find_last_of("/\\");
    const std::string_view fileName = slash == std::string_view::npos ? memberName : memberName.substr(slash + 1);
    for (const auto& model : models) {
        if (model.name == fileName) return &model;
    }
    return nullptr;
}

std::string TexturePath(std::string_view packsDir, std::uint32_t packId, std::uint32_t textureNumber,
                        std::string_view extension) {
    return std::string(packsDir) + Sprintf("\\%08x\\%04u.", packId, textureNumber % 10000) + std::string(extension);
}

fs::path TextureHostPath(std::string_view packsDir, std::uint32_t packId, std::uint32_t textureNumber,
                         std::string_view extension) {
    return ArgumentPath(packsDir) / Sprintf("%08x", packId) /
           (Sprintf("%04u.", textureNumber % 10000) + std::string(extension));
}

namespace {

bool Opens(const fs::path& path) { return InputFile::Open(path).has_value(); }

}  // namespace

int ReplaceCutsceneTextures(const evd::TplMember& tpl, std::string_view packsDir) {
    int replaced = 0;
    for (std::uint32_t t = 0; t < tpl.textureCount; ++t) {
        const std::uint32_t packId = tpl.PackId();
        const std::uint32_t number = tpl.TextureNumber(t);
        const fs::path dds = TextureHostPath(packsDir, packId, number, "dds");
        const fs::path tga = TextureHostPath(packsDir, packId, number, "tga");
        // A ".dds" that is there decides, even when it cannot be read: the message
        // then names it, not the ".tga" that was never looked for.
        const bool isDds = RealDisk().Inspect(dds) != Occupant::kNothing;
        if (!Opens(isDds ? dds : tga)) {
            throw Error(Sprintf("\n\n Error: Couldn't open cutscene's original texture file %s",
                                TexturePath(packsDir, packId, number, isDds ? "dds" : "tga").c_str()));
        }
        // The dummy takes the ".tga" name only when complete, so a failure leaves the
        // original texture as it was; an older ".tga" of this number is replaced.
        if (!WriteWholeFile(tga, kDummyTexture)) {
            throw Error(Sprintf("\n\n Error: Couldn't write dummy texture file %s",
                                TexturePath(packsDir, packId, number, "tga").c_str()));
        }
        // One file of this number remains.
        if (isDds && !RealDisk().Remove(dds)) {
            throw Error(Sprintf("\n\n Error: Couldn't rename dummy texture file %s",
                                TexturePath(packsDir, packId, number, "dds").c_str()));
        }
        ++replaced;
    }
    return replaced;
}

}  // namespace karst::evdtool
