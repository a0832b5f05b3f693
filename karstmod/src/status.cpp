// status: the applied mods in order, the files each touches, and the files changed
// since karstmod wrote them.

#include "game.hpp"
#include "karstkit/host.hpp"
#include "karstkit/text.hpp"
#include "program.hpp"

namespace karstkit::karstmod {

int Status(Disk& disk, const Console& console, const Options& options) {
    // With --game "" the current folder is used. The numbering below follows the order of the
    // state's mods list.
    Game game(disk, console, ArgumentPath(options.game));
    const mod::State& state = game.State();
    std::string text;
    if (state.mods.empty()) text += "No mods are applied.\n";
    for (std::size_t i = 0; i < state.mods.size(); ++i) {
        const mod::AppliedMod& applied = state.mods[i];
        text += Sprintf("%zu. %s\n", i + 1, applied.name.c_str());
        // The stored package gives the paths a mod touches: archives edited member by member come
        // first, then whole files.
        const LoadedMod loaded = game.Stored(applied);
        for (const auto& archive : loaded.package.archives) text += "   " + archive.path + "\n";
        for (const auto& file : loaded.package.files) text += "   " + file.path + "\n";
    }
    std::string changed;
    // A file is listed here only when Unchanged says it no longer holds what karstmod wrote. The
    // heading is printed only if one such file exists.
    for (const mod::Touched& touched : state.touched) {
        if (!game.Unchanged(touched)) changed += "   " + touched.path + "\n";
    }
    if (!changed.empty()) {
        text += "Changed since karstmod wrote them (apply and remove leave them alone until they are put back):\n" + changed;
    }
    Print(text);
    return kDone;
}

}  // namespace karstkit::karstmod
