// apply and remove: each file a mod touches is built again from its original with the
// mods applied in their order (karstmod's own stack), all files of a run written all or
// nothing through the game folder's journal.

#include <set>

#include "game.hpp"
#include "karstkit/host.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "program.hpp"

namespace karstkit::karstmod {

namespace {

// Apply and Remove each copy the game's state into a Change, adjust its list of mods, and pass the
// remaining stack and the package's target paths to Restack. Restack fills in the steps, the new
// file bytes and the per-file records, and game.Write then receives everything in one call.
// StackedMod pairs a mod's name with its loaded package and data, so each layer can be labelled.
// The state's next counter supplies both mod ids and kept-original names. Only the paths that the
// added or leaving package names are rebuilt, and LockFolderOf is called for each of them before
// the state is copied.
struct StackedMod {
    std::string name;
    LoadedMod loaded;
};

// The files of the game folder a package touches, in its order.
std::vector<std::string> TargetsOf(const mod::Package& package) {
    // Archive paths come first, then loose files, and the steps follow that order.
    std::vector<std::string> paths;
    for (const auto& archive : package.archives) paths.push_back(archive.path);
    for (const auto& file : package.files) paths.push_back(file.path);
    return paths;
}

// The next step names a kept original inside kOwnFolder only when one exists; a file that karstmod
// created has none.
Error ChangedSinceWritten(const mod::Touched& touched) {
    const std::string kept = touched.kept ? std::string(kOwnFolder) + "/" + *touched.kept : "";
    return Error(ErrorKind::kChanged, touched.path,
                 Sprintf("%s was changed since karstmod wrote it; nothing was written", touched.path.c_str()))
        .WithNextStep(touched.kept ? "put back what karstmod wrote there, or its original from " + kept +
                                         ", and run karstmod again"
                                   : "put back what karstmod wrote there, and run karstmod again");
}

// What `paths` become with `mods` applied in their order over their originals: the
// steps and new files of `change`, and its state's record of each file.
void Restack(Game& game, const std::vector<StackedMod>& mods, const std::vector<std::string>& paths, Change& change) {
    mod::State& state = change.state;
    for (const std::string& path : paths) {
        // The game's current state, not change.state, decides whether the file was touched before
        // this run, and a hand-edited file stops the whole run before game.Write is reached.
        const mod::Touched* touched = game.State().FindTouched(path);
        if (touched && !game.Unchanged(*touched)) throw ChangedSinceWritten(*touched);
        // A touched file starts from its kept original, or from nothing if karstmod created it. An
        // untouched file starts from what is on disk now, which may be absent.
        std::optional<mod::Bytes> base = touched ? (touched->kept ? std::optional(game.Kept(*touched->kept)) : std::nullopt)
                                                 : game.Current(path);
        std::vector<mod::Layer> layers;
        // Layers follow the order of the mods, so a later mod is stacked over an earlier one, and
        // one mod may add several layers for the same path.
        for (const StackedMod& stacked : mods) {
            for (const auto& archive : stacked.loaded.package.archives) {
                if (archive.path == path) layers.push_back({stacked.name, &archive, nullptr, stacked.loaded.data});
            }
            for (const auto& file : stacked.loaded.package.files) {
                if (file.path == path) layers.push_back({stacked.name, nullptr, &file, stacked.loaded.data});
            }
        }
        // The record edited here is in change.state, the copy that game.Write receives; the game's
        // own state is only read.
        auto record = std::find_if(state.touched.begin(), state.touched.end(),
                                   [&](const mod::Touched& entry) { return entry.path == path; });
        mod::Step step;
        step.path = path;
        if (layers.empty()) {
            // No mod touches it any more: its original comes back, or it goes where there was none.
            if (!touched) continue;
            // With no kept original, karstmod created the file, so the step deletes it. The record
            // is dropped so the path counts as untouched on the next run.
            step.kept = touched->kept;
            step.result = touched->kept ? mod::Step::Result::kOriginal : mod::Step::Result::kAbsent;
            if (record != state.touched.end()) state.touched.erase(record);
            change.steps.push_back(std::move(step));
            continue;
        }
        // Taken before base is moved into StackFile; it tells whether an untouched file existed
        // and so needs a kept name.
        const bool hadFile = base.has_value();
        std::optional<mod::Bytes> result = mod::StackFile(path, std::move(base), layers);
        // On the first touch a record is added, and if the file existed a kept name is drawn from
        // state.next: next 4 gives original-4 and leaves next at 5. keepFirst is set only in this
        // case.
        if (!touched) {
            state.touched.push_back({path, std::nullopt, std::nullopt, 0});
            record = std::prev(state.touched.end());
            if (hadFile) {
                record->kept = "original-" + std::to_string(state.next++);
                step.keepFirst = true;
            }
        }
        // An already-touched path keeps its earlier kept name, so the original from its first run
        // stays the base on every rebuild.
        step.kept = record->kept;
        // If the stack yields no file, no hash is stored, the size is 0 and the step deletes the
        // path.
        record->written = result ? std::optional(mod::HashOf(*result)) : std::nullopt;
        record->size = result ? result->size() : 0;
        step.result = result ? mod::Step::Result::kNew : mod::Step::Result::kAbsent;
        if (result) change.newFiles[path] = std::move(*result);
        change.steps.push_back(std::move(step));
    }
}

// Loads each stored copy in the state's recorded order. Remove passes the leaving mod's name so
// that mod is left out.
std::vector<StackedMod> AppliedMods(Game& game, const std::string& leaving = {}) {
    std::vector<StackedMod> mods;
    for (const mod::AppliedMod& applied : game.State().mods) {
        if (applied.name != leaving) mods.push_back({applied.name, game.Stored(applied)});
    }
    return mods;
}

// The files of karstmod's folder that hold an applied mod `id`.
std::vector<std::string> StoredFiles(const std::string& id, const mod::Package& package) {
    // A set lists a data name shared by several changes once, in sorted order, and removing
    // changes add nothing.
    std::set<std::string> data;
    const auto add = [&](const mod::Change& change) {
        if (!change.Removes()) data.insert(change.data);
    };
    for (const auto& archive : package.archives) std::for_each(archive.members.begin(), archive.members.end(), add);
    std::for_each(package.files.begin(), package.files.end(), add);
    std::vector<std::string> names{id + "." + std::string(mod::kManifestName)};
    for (const std::string& name : data) names.push_back(id + "." + name);
    return names;
}

std::string StepText(const mod::Step& step) {
    switch (step.result) {
        case mod::Step::Result::kNew: return step.path + ": rebuilt\n";
        case mod::Step::Result::kAbsent: return step.path + ": removed\n";
        case mod::Step::Result::kOriginal: return step.path + ": its original is back\n";
    }
    return "";
}

// For the dry-run report, archive members are prefixed by their archive's path.
std::string ChangesText(const mod::Package& package) {
    std::string text;
    const auto line = [&](const std::string& where, const mod::Change& change) {
        text += "  " + std::string(mod::ChangeVerb(change)) + " " + where + change.path + "\n";
    };
    for (const auto& archive : package.archives) {
        for (const auto& change : archive.members) line(archive.path + ": ", change);
    }
    for (const auto& file : package.files) line("", file);
    return text;
}

}  // namespace

// A second mod with the same package name is refused. The new mod goes last, over every applied
// mod.
int Apply(Disk& disk, const Console& console, const Options& options) {
    const std::string& shown = options.operands[0];
    Game game(disk, console, ArgumentPath(options.game));
    LoadedMod loaded = LoadPackage(disk, ArgumentPath(shown), shown);
    const std::string name = loaded.package.name;
    if (game.State().FindMod(name)) {
        throw Error(ErrorKind::kOther, name, Sprintf("A mod named \"%s\" is applied already; nothing was written", name.c_str()))
            .WithNextStep("take it off first: karstmod remove \"" + name + "\"");
    }
    const std::vector<std::string> paths = TargetsOf(loaded.package);
    for (const std::string& path : paths) game.LockFolderOf(path);

    Change change;
    change.state = game.State();
    // The id draws from next before Restack draws kept names from the same counter, so they never
    // share a number.
    const std::string id = "mod-" + std::to_string(change.state.next++);
    change.state.mods.push_back({id, name});
    std::vector<StackedMod> mods = AppliedMods(game);
    mods.push_back({name, loaded});
    Restack(game, mods, paths, change);

    // A dry run still runs Restack, so the changed-file check can refuse, but it returns before
    // ownFiles and game.Write.
    if (options.dryRun) {
        Print("Would apply the mod \"" + name + "\":\n" + ChangesText(loaded.package));
        for (const auto& step : change.steps) Print("Would write " + StepText(step));
        Print("Nothing was written.\n");
        return kDone;
    }
    // The mod is kept in karstmod's folder, for rebuilding its files when another goes.
    change.ownFiles[id + "." + std::string(mod::kManifestName)] = [&] {
        const std::string text = mod::ManifestText(loaded.package);
        return mod::Bytes(text.begin(), text.end());
    }();
    // Each data name is stored once under the mod id, and a name already filled is not read again.
    const auto keep = [&](const mod::Change& member) {
        if (member.Removes()) return;
        auto& stored = change.ownFiles[id + "." + member.data];
        if (stored.empty()) stored = mod::CheckedData(member, loaded.data(member.data));
    };
    for (const auto& archive : loaded.package.archives) std::for_each(archive.members.begin(), archive.members.end(), keep);
    std::for_each(loaded.package.files.begin(), loaded.package.files.end(), keep);
    game.Write(change);
    for (const auto& step : change.steps) Print(StepText(step));
    Print(Sprintf("Applied the mod \"%s\" to %zu files.\n", name.c_str(), change.steps.size()));
    return kDone;
}

// Only the files the leaving mod targets are rebuilt, from the mods that stay.
int Remove(Disk& disk, const Console& console, const Options& options) {
    const std::string& name = options.operands[0];
    Game game(disk, console, ArgumentPath(options.game));
    const mod::AppliedMod* applied = game.State().FindMod(name);
    if (!applied) throw Error(ErrorKind::kOther, name, Sprintf("No mod named \"%s\" is applied", name.c_str()));
    // The stored copy of the leaving mod, not a package on disk, gives the paths to rebuild.
    const LoadedMod leaving = game.Stored(*applied);
    const std::vector<std::string> paths = TargetsOf(leaving.package);
    for (const std::string& path : paths) game.LockFolderOf(path);

    Change change;
    change.state = game.State();
    // Mods are matched by name here and in AppliedMods, while their stored files are named by id.
    std::erase_if(change.state.mods, [&](const mod::AppliedMod& mod) { return mod.name == name; });
    change.dropped = StoredFiles(applied->id, leaving.package);
    Restack(game, AppliedMods(game, name), paths, change);
    game.Write(change);
    for (const auto& step : change.steps) Print(StepText(step));
    Print(Sprintf("Removed the mod \"%s\" from %zu files.\n", name.c_str(), change.steps.size()));
    return kDone;
}

}  // namespace karstkit::karstmod
