// The model update's disk work: loading the updated models, and writing the dummy
// image over the textures that a replaced texture list names.

#include <filesystem>
#include <utility>

#include "karst/dir.hpp"
#include "karst/disk.hpp"
#include "karst/error.hpp"
#include "karst/files.hpp"
#include "karst/host.hpp"
#include "karst/lock.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"
#include "program.hpp"

namespace karst::evd_tool {

namespace fs = std::filesystem;

std::vector<cutscene::UpdatedModel> LoadUpdatedModels(Disk& disk, const std::string& dir) {
    std::error_code error;
    const auto entries = disk.List(ArgumentPath(dir), Sizes::kNotWanted, error);
    if (error) {
        throw Error(ErrorKind::kCannotOpen, dir, Sprintf("Couldn't open updated model files directory %s", dir.c_str()));
    }
    std::vector<cutscene::UpdatedModel> models;
    for (const auto& entry : entries) {
        if (!entry.isRegularFile || !cutscene::IsModelKind(entry.name)) continue;
        auto content = ReadWholeFile(disk, ArgumentPath(dir) / HostPathFromBytes(entry.name));
        if (!content) {
            const std::string shown = dir + "\\" + entry.name;
            throw Error(ErrorKind::kCannotOpen, shown, Sprintf("Couldn't open updated model file %s", shown.c_str()));
        }
        models.push_back({entry.name, std::move(*content)});
    }
    return models;
}

namespace {

bool Opens(Disk& disk, const fs::path& path) { return InputFile::Open(disk, path).has_value(); }

// A texture that could not be replaced: `what` and its name as the user gave the packs.
Error TextureError(const char* what, const std::string& texture) {
    return Error(ErrorKind::kTexture, texture, std::string(what) + " " + texture);
}

}  // namespace

DummyTextures::DummyTextures(Disk& disk, std::string packsDir)
    : disk_(disk),
      packsDir_(std::move(packsDir)),
      writer_(disk, ArgumentPath(packsDir_), Placement::kWholeThenMoved) {}

void DummyTextures::LockPackFolder(std::uint32_t packId) {
    if (locks_.contains(packId)) return;
    const fs::path folder = ArgumentPath(cutscene::TexturePath(packsDir_, packId, 0, "tga")).parent_path();
    const auto taken = locks_.try_emplace(packId, disk_, FolderLockPath(folder)).first;
    if (taken->second.Held()) return;
    const Locked outcome = taken->second.Outcome();
    locks_.erase(taken);
    if (outcome == Locked::kBusy) {
        const std::string shown = packsDir_ + Sprintf("\\%08x", packId);
        throw Error(ErrorKind::kBusy, shown,
                    Sprintf("Another run is already working on %s; no texture in it was replaced", shown.c_str()));
    }
    throw CannotWrite(ShownPath(FolderLockPath(folder)));
}

int DummyTextures::ReplaceCutsceneTextures(const cutscene::TplMember& tpl) {
    Disk& disk = disk_;
    int replaced = 0;
    for (std::uint32_t t = 0; t < tpl.textureCount; ++t) {
        const std::uint32_t packId = tpl.PackId();
        const std::uint32_t number = tpl.TextureNumber(t);
        const fs::path dds = ArgumentPath(cutscene::TexturePath(packsDir_, packId, number, "dds"));
        const fs::path tga = ArgumentPath(cutscene::TexturePath(packsDir_, packId, number, "tga"));
        // A ".dds" that is there decides, even when it cannot be read: the message
        // then names it, not the ".tga" that was never looked for.
        const bool isDds = disk.Inspect(dds) != Occupant::kNothing;
        if (!Opens(disk, isDds ? dds : tga)) {
            throw TextureError("Couldn't open cutscene's original texture file",
                               cutscene::TexturePath(packsDir_, packId, number, isDds ? "dds" : "tga"));
        }
        LockPackFolder(packId);
        // A texture that this process could not overwrite (or remove) is refused before
        // anything is written for it, as a read-only archive is.
        if (disk.Inspect(tga) == Occupant::kProtected) {
            throw TextureError("Couldn't write dummy texture file", cutscene::TexturePath(packsDir_, packId, number, "tga"));
        }
        if (isDds && disk.Inspect(dds) == Occupant::kProtected) {
            throw TextureError("Couldn't rename dummy texture file", cutscene::TexturePath(packsDir_, packId, number, "dds"));
        }
        // The dummy takes the ".tga" name only when complete, in one step over an older
        // ".tga": a failure or an interruption leaves the original texture as it was.
        if (!writer_.WriteFile(tga, cutscene::kDummyTexture)) {
            if (!writer_.Link().empty()) throw LinkOnThePath(writer_.Link());
            throw TextureError("Couldn't write dummy texture file", cutscene::TexturePath(packsDir_, packId, number, "tga"));
        }
        // One file of this number remains.
        if (isDds && !disk.Remove(dds)) {
            throw TextureError("Couldn't rename dummy texture file", cutscene::TexturePath(packsDir_, packId, number, "dds"));
        }
        ++replaced;
    }
    return replaced;
}

}  // namespace karst::evd_tool
