/*
 * Decides the run's mode from the arguments and supplies the usage and success screens, both built
 * from one shared banner. DecideCommand takes the mode from the second character of the first
 * argument. A lone argument must also start with a dash, or the run shows usage. With more
 * arguments, only an extraction picks up its folders.
 */
#include "command.hpp"

#include "karst/text.hpp"

namespace karst::evdtool {

namespace {

constexpr Banner kBanner{"Karstvale EVD Tool", "Cutscene archives: extract, update models and textures, repack",
                         "Karstvale EVD Tool", "by the Karstvale modding toolkit team", "September 2014"};

// Letters are matched in either case: "-x" and "-X" both extract, and any other letter gives
// Nothing.
Mode ModeOf(char letter) {
    if (letter == 'x' || letter == 'X') return Mode::Extract;
    if (letter == 'p' || letter == 'P') return Mode::Repack;
    return Mode::Nothing;
}

}  // namespace

Command DecideCommand(std::span<const std::string> args) {
    Command command;
    if (args.empty()) return command;
    const std::string& first = args[0];
    const Mode mode = first.size() >= 2 ? ModeOf(first[1]) : Mode::Nothing;
    // A single argument names only a mode: "-p" gives Repack, while "p" (too short) or "-q"
    // (unknown letter) gives Usage.
    if (args.size() == 1) {
        command.mode = (first[0] == '-' && mode != Mode::Nothing) ? mode : Mode::Usage;
        return command;
    }
    // With two or more arguments the first is not checked for a dash. For {"-x", "m", "t"},
    // modelsDir is "m" and packsDir is "t"; for {"-q", "m"}, the mode is Nothing and no folder is
    // kept.
    command.mode = mode;
    if (mode == Mode::Extract) {
        command.modelsDir = args[1];
        if (args.size() >= 3) command.packsDir = args[2];
    }
    return command;
}

std::string UsageText() {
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

std::string SuccessText() { return "\n\n" + BannerText(kBanner) + "\n\n\n  All done successfully!!!"; }

}  // namespace karst::evdtool
