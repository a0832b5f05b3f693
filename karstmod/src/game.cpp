/*
 * Keeps a game folder's changes all or nothing: Game takes the run lock when it is built, then
 * uses a journal in karstmod's own folder to finish or undo an interrupted run before the state is
 * read. Write records the journal uncommitted and stages each new file beside its target under a
 * new-file name. It then writes karstmod's own files and the next state, and commits by rewriting
 * the journal. FinishSteps then moves kept originals, renames staged files into place, switches
 * the state and removes the journal last. Open folder handles are cached by game path in folders_
 * and shared by every writer here.
 */
#include "game.hpp"

#include <algorithm>

#include "karstkit/archive_tool.hpp"
#include "karstkit/input.hpp"
#include "karstkit/output.hpp"
#include "karstkit/host.hpp"
#include "karstkit/package_files.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"

namespace karstkit::karstmod {

namespace {

// A view, not a copy: the span points into `text` and is valid only while that text lives, so each
// caller passes it straight to WriteOwn within the same full expression.
std::span<const std::uint8_t> BytesOfText(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string TextOf(const mod::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The folders of a game path, and its file name.
std::vector<std::string> Components(std::string_view path) {
    std::vector<std::string> components;
    // Looping while start <= size keeps an empty last component: "a/b" gives "a" then "b" (end 1,
    // start 2, no further slash, end 3); "a/" gives "a" and ""; an empty path gives one empty
    // component.
    for (std::size_t start = 0; start <= path.size();) {
        const auto end = std::min(path.find('/', start), path.size());
        components.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

// Stored mods share karstmod's folder, told apart by the applied mod's id as a prefix: id "m1" and
// file "x" give "m1.x".
std::string StoredName(const mod::AppliedMod& applied, std::string_view file) { return applied.id + "." + std::string(file); }

}  // namespace

// Converts each '/'-separated component on its own and joins them with fs::path's /=, so `dir`
// with "a/b" becomes dir / "a" / "b".
fs::path GamePath(const fs::path& dir, std::string_view path) {
    fs::path result = dir;
    for (const std::string& component : Components(path)) result /= HostPathFromBytes(component);
    return result;
}

Game::Game(Disk& disk, const Console& console, fs::path dir) : disk_(disk), console_(console), dir_(std::move(dir)) {
    const std::string shown = ShownPath(dir_.empty() ? fs::path(".") : dir_);
    // This open only tests that the game folder can be opened; the handle is not kept.
    if (!disk_.OpenFolder(dir_).handle) {
        throw Error(ErrorKind::kCannotOpen, shown, Sprintf("Couldn't open the game folder %s", shown.c_str()));
    }
    // locks_ owns each RunLock, so the lock lasts as long as the Game; a busy lock means another
    // run and aborts, while any other failure to take it is reported as unwritable.
    auto lock = std::make_unique<RunLock>(disk_, dir_ / kWorkingFolderLock);
    if (lock->Outcome() == Locked::kBusy) throw AnotherRunIsWorking();
    if (!lock->Held()) CannotWrite(std::string(kWorkingFolderLock));
    locks_.push_back(std::move(lock));
    // With no karstmod folder there is nothing to recover or read, and state_ stays
    // default-constructed.
    if (disk_.Inspect(dir_ / kOwnFolder) == Occupant::kNothing) return;
    OwnFolder();  // refuses a link in its place
    // Recover must run before the state is read: finishing a committed run renames state-next.txt
    // over state.txt, so reading first would give the state from before that run.
    Recover();
    const fs::path statePath = dir_ / kOwnFolder / kStateName;
    if (disk_.Inspect(statePath) == Occupant::kNothing) return;
    const auto text = ReadWholeFile(disk_, statePath);
    if (!text) throw Error(ErrorKind::kCannotRead, ShownPath(statePath), "Couldn't read " + ShownPath(statePath));
    state_ = mod::ParseState(TextOf(*text));
}

// Declared [[noreturn]], so callers use it as an early exit inside a condition with nothing after
// it.
void Game::CannotWrite(const std::string& what) const {
    throw Error(ErrorKind::kCannotWrite, what, Sprintf("Couldn't write %s", what.c_str()));
}

// Cached under ".karstmod" in the same map that FolderOf fills by game path; MakeFolder opens or
// makes the folder, and a link in its place is refused instead of followed.
std::shared_ptr<const FolderHandle> Game::OwnFolder() {
    const std::string key(kOwnFolder);
    if (const auto found = folders_.find(key); found != folders_.end()) return found->second;
    const auto game = disk_.OpenFolder(dir_);
    if (!game.handle) CannotWrite(std::string(kOwnFolder));
    const OpenedFolder own = disk_.MakeFolder(game.handle, fs::path(kOwnFolder));
    if (own.outcome == Folder::kLink) {
        throw Error(ErrorKind::kUnsafeName, key,
                    "A link stands in place of karstmod's folder .karstmod; nothing was written");
    }
    if (!own.handle) CannotWrite(key);
    folders_[key] = own.handle;
    return own.handle;
}

// Walks every component but the last, so "a/b/c.txt" looks up or opens "a" and then "a/b", caching
// each in folders_; a one-component path gives the game folder itself. With make false, a missing
// folder yields nullptr instead of being made, which lets Recover skip steps whose folder never
// came to be.
std::shared_ptr<const FolderHandle> Game::FolderOf(const std::string& path, bool make) {
    const auto components = Components(path);
    std::string key;
    auto folder = disk_.OpenFolder(dir_).handle;
    if (!folder) CannotWrite(path);
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        key += (key.empty() ? "" : "/") + components[i];
        if (const auto found = folders_.find(key); found != folders_.end()) {
            folder = found->second;
            continue;
        }
        const fs::path name = HostPathFromBytes(components[i]);
        if (!make && disk_.Inspect(*folder, name) == Occupant::kNothing) return nullptr;
        const OpenedFolder opened = disk_.MakeFolder(folder, name);
        if (opened.outcome == Folder::kLink) {
            throw Error(ErrorKind::kUnsafeName, key, Sprintf("A link stands in place of the folder %s; nothing was written", key.c_str()));
        }
        if (!opened.handle) CannotWrite(key);
        folders_[key] = opened.handle;
        folder = opened.handle;
    }
    return folder;
}

bool Game::Exists(const FolderHandle& folder, const fs::path& name) {
    return disk_.Inspect(folder, name) != Occupant::kNothing;
}

// No file gives nullopt, but a file that is there and cannot be read throws, so callers can tell
// absence from failure.
std::optional<mod::Bytes> Game::Current(const std::string& path) {
    const fs::path host = GamePath(dir_, path);
    if (disk_.Inspect(host) == Occupant::kNothing) return std::nullopt;
    auto bytes = ReadWholeFile(disk_, host);
    if (!bytes) throw Error(ErrorKind::kCannotRead, path, Sprintf("Couldn't read %s", path.c_str()));
    return bytes;
}

mod::Bytes Game::Kept(const std::string& name) {
    const fs::path host = dir_ / kOwnFolder / HostPathFromBytes(name);
    auto bytes = ReadWholeFile(disk_, host);
    if (!bytes) {
        throw Error(ErrorKind::kCannotRead, name, Sprintf("Couldn't read the kept original %s", ShownPath(host).c_str()));
    }
    return *bytes;
}

// A touched entry without a written hash stands for a file karstmod removed, which is unchanged
// only while it is still absent; otherwise both size and hash must match.
bool Game::Unchanged(const mod::Touched& touched) {
    const auto current = Current(touched.path);
    if (!touched.written) return !current;
    return current && current->size() == touched.size && mod::HashOf(*current) == *touched.written;
}

// Only the manifest is read now; the data source reads each named file from karstmod's folder when
// asked, under the same id prefix. It captures this, so it must not be called once the Game is
// gone.
LoadedMod Game::Stored(const mod::AppliedMod& applied) {
    const fs::path own = dir_ / kOwnFolder;
    const fs::path manifest = own / HostPathFromBytes(StoredName(applied, mod::kManifestName));
    const auto text = ReadWholeFile(disk_, manifest);
    if (!text) throw Error(ErrorKind::kCannotRead, applied.name, "Couldn't read " + ShownPath(manifest));
    LoadedMod loaded;
    loaded.package = mod::ParseManifest(TextOf(*text));
    loaded.data = [this, own, applied](const std::string& data) {
        const fs::path path = own / HostPathFromBytes(StoredName(applied, data));
        auto bytes = ReadWholeFile(disk_, path);
        if (!bytes) throw Error(ErrorKind::kCannotRead, data, "Couldn't read " + ShownPath(path));
        return *bytes;
    };
    return loaded;
}

// Only the folder directly holding the file is locked, at most once per run: a top-level path is
// covered by the game folder's lock, and lockedFolders_ skips a folder already recorded.
void Game::LockFolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return;  // the game folder, locked already
    if (!lockedFolders_.insert(path.substr(0, slash)).second) return;  // this run holds it already
    const fs::path folder = GamePath(dir_, path.substr(0, slash));
    if (disk_.Inspect(folder) == Occupant::kNothing) return;
    auto lock = std::make_unique<RunLock>(disk_, folder / kWorkingFolderLock);
    if (lock->Outcome() == Locked::kBusy) throw AnotherRunIsWorking();
    if (!lock->Held()) CannotWrite(path.substr(0, slash) + "/" + std::string(kWorkingFolderLock));
    locks_.push_back(std::move(lock));
}

// Written through AtomicOutput with synced durability and committed only after the whole write
// succeeds; a failure to create, write or commit throws.
void Game::WriteOwn(std::string_view name, std::span<const std::uint8_t> bytes) {
    auto out = AtomicOutput::Create(disk_, OwnFolder(), HostPathFromBytes(name), Durability::kSynced, {}, false);
    if (!out || !out->Write(bytes) || !out->Commit()) CannotWrite(std::string(kOwnFolder) + "/" + std::string(name));
}

// A committed journal is rolled forward through FinishSteps. An uncommitted one is rolled back by
// removing the staged file of each kNew step and every prepared name in karstmod's folder, each
// with its temporary file. The journal goes last, so an interrupted recovery finds it again and
// repeats.
void Game::Recover() {
    const auto own = OwnFolder();
    if (!Exists(*own, fs::path(kJournalName))) return;
    const auto text = ReadWholeFile(disk_, dir_ / kOwnFolder / kJournalName);
    if (!text) throw Error(ErrorKind::kCannotRead, std::string(kJournalName), "Couldn't read karstmod's journal");
    const mod::Journal journal = mod::ParseJournal(TextOf(*text));
    if (journal.committed) {
        FinishSteps(journal);
        console_.Notice("finished an interrupted run: its files are all in place now");
        return;
    }
    // The run had written only files of its own: they go (with the temporary file of any
    // that a kill cut short), and nothing else changed.
    const auto removeWithTemporary = [&](const FolderHandle& folder, const std::string& name) {
        const fs::path file = HostPathFromBytes(name);
        if (!disk_.Remove(folder, file) || !disk_.Remove(folder, TempPathFor(file).filename())) CannotWrite(name);
    };
    for (const mod::Step& step : journal.steps) {
        if (step.result != mod::Step::Result::kNew) continue;
        if (const auto folder = FolderOf(step.path, false)) removeWithTemporary(*folder, mod::NewFileName(LastComponent(step.path)));
    }
    for (const std::string& name : journal.prepared) removeWithTemporary(*own, name);
    if (!disk_.Remove(*own, fs::path(kJournalName))) CannotWrite(std::string(kJournalName));
    console_.Notice("undid an interrupted run: it had changed no file yet");
}

// Each step is repeatable, so a rerun after a failure part way picks up where the last pass
// stopped: a staged file already renamed is skipped, an original already kept is not moved again,
// and a kept original already put back is not looked for.
void Game::FinishSteps(const mod::Journal& journal) {
    const auto own = OwnFolder();
    const auto failed = [&](const std::string& path) {
        throw Error(ErrorKind::kCannotWrite, path,
                    Sprintf("Couldn't finish the change of %s; run karstmod again to finish it", path.c_str()));
    };
    std::vector<std::shared_ptr<const FolderHandle>> touched{own};
    for (const mod::Step& step : journal.steps) {
        const auto folder = FolderOf(step.path, true);
        touched.push_back(folder);
        const fs::path name = HostPathFromBytes(std::string(LastComponent(step.path)));
        const fs::path kept = step.kept ? HostPathFromBytes(*step.kept) : fs::path();
        // Moves the game's current file into karstmod's folder as the kept original, only when the
        // step asks for it, nothing is kept under that name yet and a file is there to keep.
        const auto keep = [&] {
            if (step.keepFirst && !Exists(*own, kept) && Exists(*folder, name) &&
                !disk_.MoveBetween(*folder, name, *own, kept)) {
                failed(step.path);
            }
        };
        switch (step.result) {
            case mod::Step::Result::kNew: {
                const fs::path fresh = HostPathFromBytes(mod::NewFileName(LastComponent(step.path)));
                if (!Exists(*folder, fresh)) break;  // in place already
                keep();
                // Renaming the staged file over the target is what makes the new content take
                // effect; its absence on a rerun is what the check above treats as done.
                if (!disk_.Rename(*folder, fresh, name)) failed(step.path);
                break;
            }
            case mod::Step::Result::kAbsent:
                // With keepFirst, moving the file away to its kept name is itself the removal.
                if (step.keepFirst) {
                    keep();
                } else if (!disk_.Remove(*folder, name)) {
                    failed(step.path);
                }
                break;
            case mod::Step::Result::kOriginal:
                if (Exists(*own, kept) && !disk_.MoveBetween(*own, kept, *folder, name)) failed(step.path);
                break;
        }
    }
    // Every changed folder, karstmod's included, is synced before the state is switched, so the
    // files are flushed before state.txt describes them.
    for (const auto& folder : touched) disk_.SyncFolder(*folder);
    // Skipped when state-next.txt is gone, as after an earlier pass that renamed it already.
    if (Exists(*own, fs::path(kNextStateName)) && !disk_.Rename(*own, fs::path(kNextStateName), fs::path(kStateName))) {
        failed(std::string(kStateName));
    }
    disk_.SyncFolder(*own);
    // Dropped files go only after the new state is in place, and the journal last of all, so until
    // then a rerun can still finish the run.
    for (const std::string& name : journal.dropped) {
        if (!disk_.Remove(*own, HostPathFromBytes(name))) failed(name);
    }
    if (!disk_.Remove(*own, fs::path(kJournalName))) failed(std::string(kJournalName));
}

void Game::Write(const Change& change) {
    // Every file it would replace must be one this run may replace.
    for (const mod::Step& step : change.steps) {
        // Checked before anything is written, so a protected target refuses the whole change with
        // the game folder untouched.
        if (disk_.Inspect(GamePath(dir_, step.path)) == Occupant::kProtected) {
            throw Error(ErrorKind::kCannotWrite, step.path,
                        Sprintf("%s is read-only or a folder; nothing was written", step.path.c_str()));
        }
    }
    mod::Journal journal;
    journal.steps = change.steps;
    journal.dropped = change.dropped;
    // prepared lists every name this run writes into karstmod's folder before the commit,
    // state-next.txt included; it is what Recover removes when the run is undone.
    for (const auto& [name, bytes] : change.ownFiles) journal.prepared.push_back(name);
    journal.prepared.emplace_back(kNextStateName);
    try {
        // The uncommitted journal goes first, so a kill after this point leaves Recover a list of
        // what to remove.
        WriteOwn(kJournalName, BytesOfText(mod::JournalText(journal)));
        for (const auto& [path, bytes] : change.newFiles) {
            const auto folder = FolderOf(path, true);
            auto out = AtomicOutput::Create(disk_, folder, HostPathFromBytes(mod::NewFileName(LastComponent(path))),
                                            Durability::kSynced, {}, false);
            if (!out || !out->Write(bytes) || !out->Commit()) CannotWrite(path);
        }
        for (const auto& [name, bytes] : change.ownFiles) WriteOwn(name, bytes);
        WriteOwn(kNextStateName, BytesOfText(mod::StateText(change.state)));
        // Rewriting the journal as committed is the point of no return: from here an interruption
        // is finished, not undone.
        journal.committed = true;
        WriteOwn(kJournalName, BytesOfText(mod::JournalText(journal)));
    } catch (const Error&) {
        // Nothing has taken effect: what this run wrote goes again, where it can.
        try {
            // Errors from Recover are swallowed so that the error that ended the write is the one
            // rethrown.
            Recover();
        } catch (const Error&) {
        }
        throw;
    }
    // A failure in FinishSteps is not undone: the committed journal stays and the next run
    // finishes the change. state_ is updated only once every step is in place.
    FinishSteps(journal);
    state_ = change.state;
}

// Checks the package before handing it out: the manifest must be there, no larger than
// kMaxManifestSize, and must parse, and each data file it names must be there with the size it
// gives. binary_search relies on Names() being sorted.
LoadedMod LoadPackage(Disk& disk, const fs::path& path, const std::string& shown) {
    std::shared_ptr<mod::PackageFiles> files = mod::OpenPackage(disk, path);
    const std::string manifestName(mod::kManifestName);
    const auto& names = files->Names();
    if (!std::binary_search(names.begin(), names.end(), manifestName)) {
        throw Error(ErrorKind::kMalformed, shown,
                    Sprintf("%s is not a karstmod package: it holds no %s", shown.c_str(), manifestName.c_str()));
    }
    if (files->SizeOf(manifestName) > mod::kMaxManifestSize) {
        throw Error(ErrorKind::kMalformed, shown, Sprintf("Malformed package %s (its manifest is too large)", shown.c_str()));
    }
    LoadedMod loaded;
    try {
        loaded.package = mod::ParseManifest(TextOf(files->Read(manifestName)));
    } catch (const Error& error) {
        // Only a malformed manifest is reported under the package's shown name; other kinds of
        // error pass through as they are.
        if (error.Kind() != ErrorKind::kMalformed) throw;
        throw Error(ErrorKind::kMalformed, shown, Sprintf("Malformed package %s (%s)", shown.c_str(), error.what()));
    }
    // Every data file the manifest names is there, of the size it gives.
    const auto check = [&](const mod::Change& change) {
        // A change that removes has no data file to check.
        if (change.Removes()) return;
        if (!std::binary_search(names.begin(), names.end(), change.data) || files->SizeOf(change.data) != change.size) {
            throw Error(ErrorKind::kMalformed, shown,
                        Sprintf("Malformed package %s (%s is missing or not of the size its manifest gives)",
                                shown.c_str(), change.data.c_str()));
        }
    };
    for (const auto& archive : loaded.package.archives) std::for_each(archive.members.begin(), archive.members.end(), check);
    std::for_each(loaded.package.files.begin(), loaded.package.files.end(), check);
    // The source holds a shared_ptr to the open package, so the package stays open for as long as
    // the returned source is kept.
    loaded.data = [files](const std::string& data) { return files->Read(data); };
    return loaded;
}

}  // namespace karstkit::karstmod
