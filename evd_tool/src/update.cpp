// The model update's writing: the dummy image over the textures that a replaced
// texture list names.

#include <filesystem>
#include <utility>

#include "karstkit/dir.hpp"
#include "karstkit/disk.hpp"
#include "karstkit/error.hpp"
#include "karstkit/host.hpp"
#include "karstkit/input.hpp"
#include "karstkit/lock.hpp"
#include "karstkit/member_writer.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "program.hpp"

namespace karstkit::evd_tool {

namespace fs = std::filesystem;

DummyTextures::DummyTextures(Disk& disk, std::string packsDir)
    : disk_(disk),
      packsDir_(std::move(packsDir)),
      writer_(disk, ArgumentPath(packsDir_), Placement::kWholeThenMoved),
      files_(disk),
      run_(packsDir_, files_) {}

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

int DummyTextures::ReplaceCutsceneTextures(std::span<const cutscene::TexturePlan> textures) {
    int replaced = 0;
    for (const auto& texture : textures) {
        Replace(texture);
        ++replaced;
    }
    return replaced;
}

void DummyTextures::Replace(const cutscene::TexturePlan& texture) {
    using cutscene::TextureStep;
    // A texture that is not there ends the run before its pack folder is locked.
    if (texture.step == TextureStep::kMissing) throw cutscene::TextureRefusal(texture.step, texture.Named(packsDir_));
    LockPackFolder(texture.packId);
    if (texture.step != TextureStep::kDummy) throw cutscene::TextureRefusal(texture.step, texture.Named(packsDir_));
    // The dummy takes the ".tga" name only when complete, in one step over an older
    // ".tga": a failure or an interruption leaves the original texture as it was.
    const std::string tga = texture.Target(packsDir_);
    if (!writer_.WriteFile(ArgumentPath(tga), cutscene::kDummyTexture)) {
        if (!writer_.Link().empty()) throw LinkOnThePath(writer_.Link());
        throw cutscene::TextureRefusal(TextureStep::kCannotWrite, tga);
    }
    // One file of this number remains.
    if (texture.dds) {
        const std::string dds = texture.Texture(packsDir_);
        if (!writer_.Remove(ArgumentPath(dds))) throw cutscene::TextureRefusal(TextureStep::kCannotRename, dds);
    }
}

}  // namespace karstkit::evd_tool
