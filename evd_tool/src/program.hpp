#pragma once

// Karstvale_EVD_Tool: extracts every EVD cutscene archive of the current folder (-x,
// optionally replacing models and the textures of replaced texture lists), or repacks
// every index file (-p).

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/archive_tool.hpp"
#include "karstkit/cutscene_disk.hpp"
#include "karstkit/cutscene_layout.hpp"
#include "karstkit/cutscene_update.hpp"
#include "karstkit/error.hpp"
#include "karstkit/input.hpp"
#include "karstkit/lock.hpp"
#include "karstkit/member_writer.hpp"
#include "karstkit/program.hpp"
#include "karstkit/read_at.hpp"

namespace karstkit::evd_tool {

// ---- The program ----

// The run's mode, and for an extraction its optional folders.
struct Command {
    Mode mode = Mode::kUsage;
    std::optional<std::string> modelsDir;  // extract: updated-models directory
    std::optional<std::string> packsDir;   // extract: texture packs directory
};

// Decides the run's command from the arguments after the program name.
Command DecideCommand(std::span<const std::string> args);

int Run(std::span<const std::string> args, Disk& disk, const Console& console);
std::string UsageScreen();
std::string ClosingScreen();

// "\n Error: MESSAGE\n\n Press any key..." (a texture's error: "\n\n Error: "), then a
// wait for one key.
std::string ErrorText(const Error& error);
inline constexpr ErrorScreen kErrorScreen{&ErrorText, true};

// ---- The commands ----

// The dummy textures of a run with a texture packs directory: the run's decisions
// (cutscene::TextureRun, asked about this disk), and carrying each of them out.
class DummyTextures {
public:
    DummyTextures(Disk& disk, std::string packsDir);
    cutscene::TextureRun& Run() { return run_; }
    // Carries out the steps decided for the textures of one replaced texture list, in
    // order, and returns how many were done: each dummy is written over the ".tga" in
    // one step, and a ".dds" it stood as is removed. A step that stops the run throws
    // its refusal; a texture file that could not be overwritten is thus refused before
    // anything is written for it. The first time a pack folder is written into, the run
    // takes its lock (the one Packwright takes for that folder) and holds it to its
    // end; the pack folder must not be a link (the packs directory itself is the
    // user's choice).
    int ReplaceCutsceneTextures(std::span<const cutscene::TexturePlan> textures);

private:
    void Replace(const cutscene::TexturePlan& texture);

    // Takes the lock of the pack folder `packId` once; throws when another run holds it.
    void LockPackFolder(std::uint32_t packId);

    Disk& disk_;
    std::string packsDir_;
    MemberWriter writer_;
    std::map<std::uint32_t, RunLock> locks_;  // by pack id
    cutscene::DiskPackFiles files_;
    cutscene::TextureRun run_;
};

// What an extraction run shares between its archives.
struct ExtractContext {
    std::vector<cutscene::UpdatedModel> models;  // empty without an updated-models directory
    std::unique_ptr<DummyTextures> textures;      // with a texture packs directory
};

// Extracts the archive `archiveName` of the current folder into its index file, header
// file and member folder, its progress on `console`. An archive that only the general
// edition reads is refused with that as the next step.
void ExtractArchive(Disk& disk, const Console& console, const std::string& archiveName, const ExtractContext& context);

// Rebuilds one archive from the index file `indexName` of the current folder.
void RepackArchive(Disk& disk, const Console& console, const std::string& indexName);

// The extraction's reading of its archive: a read that fails ends the run with
// "Couldn't open EVD file NAME" (kind kCannotRead), as a file that will not open does.
ReadAt ArchiveReadAt(ArchiveInput& input, const std::string& archiveName);

}  // namespace karstkit::evd_tool
