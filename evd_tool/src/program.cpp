/*
 * Connects argument decoding to the shared archive driver. Run decides the command, then builds an
 * ArchiveTool whose extract and repack callbacks forward each archive or index name to
 * ExtractArchive or RepackArchive. RunArchiveTool then takes control and calls them. One
 * ExtractContext is filled once by beforeExtraction and read by every extraction. The usage,
 * closing and error screens are also built here.
 */
#include "program.hpp"

#include "karstkit/text.hpp"

namespace karstkit::evd_tool {

namespace {

constexpr Banner kBanner{"Karstvale EVD Tool", "Cutscene archives: extract, update models and textures, repack",
                         "Karstvale EVD Tool", "by the Karstvale modding toolkit team", "September 2014"};

}  // namespace

// Folders are kept only when extracting with at least two arguments: {"-x", "m", "t"} gives
// modelsDir "m" and packsDir "t". Arguments after the third are not read here.
Command DecideCommand(std::span<const std::string> args) {
    Command command;
    command.mode = DecideMode(args);
    if (command.mode == Mode::kExtract && args.size() >= 2) {
        command.modelsDir = args[1];
        if (args.size() >= 3) command.packsDir = args[2];
    }
    return command;
}

int Run(std::span<const std::string> args, Disk& disk, const Console& console) {
    const Command command = DecideCommand(args);
    // Captured by reference in both the beforeExtraction and extract lambdas, so models and
    // textures loaded once are seen by every archive's extraction. It lives until RunArchiveTool
    // returns.
    ExtractContext context;
    const ArchiveTool tool{
        .usageScreen = UsageScreen(),
        .closingScreen = ClosingScreen(),
        .archiveLetters = "EVD",
        .listFailure = "Couldn't open the current directory",
        .extract = [&](const std::string& archiveName) { ExtractArchive(disk, console, archiveName, context); },
        .repack = [&](const std::string& indexName) { RepackArchive(disk, console, indexName); },
        .archivesWhat = "cutscene archives",
        .extractOperands = 2,
        .extractTakes = "at most two folders: the updated models and the texture packs",
        .beforeExtraction =
            [&] {
                // Loaded once, before any archive: a model that will not open ends the run first.
                if (command.modelsDir) {
                    // A failure here ends the run before any archive is opened, so no archive is
                    // half extracted with only some of the models.
                    context.models = cutscene::LoadUpdatedModels(disk, *command.modelsDir, cutscene::ModelContent::kRead);
                }
                // Without a packs directory the pointer stays empty. ExtractArchive then passes
                // nullptr for the texture run and never replaces a texture.
                if (command.packsDir) context.textures = std::make_unique<DummyTextures>(disk, *command.packsDir);
            },
    };
    return RunArchiveTool(disk, console, args, command.mode, tool);
}

std::string UsageScreen() {
    return BannerText(kBanner) +
           "\n\n  This program extracts, repacks and updates EVD cutscene files of"
           "\n  Karstvale"
           "\n\n  Usage for extract/update : Karstvale_EVD_Tool.exe -x <updated_models_directory>"
           "\n  <evd_texture_packs_directory>"
           "\n\n  <updated_models_directory> : the name of directory which contains updated"
           "\n  models to be replaced with original ones"
           "\n\n  <evd_texture_packs_directory> : the name of directory which contains original"
           "\n  cutscene texture packs to be modified"
           "\n\n  Usage for repack : Karstvale_EVD_Tool.exe -p";
}

std::string ClosingScreen() { return "\n\n" + BannerText(kBanner) + "\n\n\n  All done successfully!!!"; }

std::string ErrorText(const Error& error) {
    // A texture's error gets one more blank line before "Error:" than any other kind.
    const char* lead = error.Kind() == ErrorKind::kTexture ? "\n\n Error: " : "\n Error: ";
    return lead + std::string(error.what()) + "\n\n Press any key...";
}

}  // namespace karstkit::evd_tool
