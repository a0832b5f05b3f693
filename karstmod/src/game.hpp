#pragma once

// The game folder as karstmod keeps it: its own folder (".karstmod") directly inside,
// holding the state, the kept originals, the applied mods' files and the journal of a
// run that changes files. Opening the game folder takes the run lock that the archive
// tools take in it and finishes or undoes a run that was interrupted, before anything
// else is read.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "karstkit/console.hpp"
#include "karstkit/disk.hpp"
#include "karstkit/lock.hpp"
#include "karstkit/mod_state.hpp"

namespace karstkit::karstmod {

namespace fs = std::filesystem;

inline constexpr std::string_view kOwnFolder = ".karstmod";
inline constexpr std::string_view kStateName = "state.txt";
inline constexpr std::string_view kNextStateName = "state-next.txt";
inline constexpr std::string_view kJournalName = "journal.txt";

// A mod as karstmod reads it: from a package, or as stored when it was applied.
struct LoadedMod {
    mod::Package package;
    mod::DataSource data;
};

// What a run writes: the new state, the files of the game folder it changes (the new
// content of each step that leaves a new file), and the files of karstmod's folder
// that come and go with it.
struct Change {
    mod::State state;
    std::vector<mod::Step> steps;
    std::map<std::string, mod::Bytes> newFiles;  // by game path, for the kNew steps
    std::map<std::string, mod::Bytes> ownFiles;  // by name in karstmod's folder
    std::vector<std::string> dropped;            // names in karstmod's folder
};

class Game {
public:
    // Locks the game folder `dir` and finishes or undoes an interrupted run.
    Game(Disk& disk, const Console& console, fs::path dir);

    const mod::State& State() const { return state_; }
    // The file `path` ('/' between folders) as it stands: none when there is none.
    std::optional<mod::Bytes> Current(const std::string& path);
    // The kept original `name`.
    mod::Bytes Kept(const std::string& name);
    // Whether the file karstmod wrote at `touched.path` is still what it wrote.
    bool Unchanged(const mod::Touched& touched);
    // A mod as it was stored when it was applied.
    LoadedMod Stored(const mod::AppliedMod& applied);
    // Takes the archive tools' lock of the folder that holds `path` too.
    void LockFolderOf(const std::string& path);
    // Writes `change` all or nothing (see the top of this file).
    void Write(const Change& change);

private:
    void Recover();
    void FinishSteps(const mod::Journal& journal);
    void WriteOwn(std::string_view name, std::span<const std::uint8_t> bytes);
    std::shared_ptr<const FolderHandle> OwnFolder();
    // The open folder of the game path's file; made where `make` and it is missing.
    std::shared_ptr<const FolderHandle> FolderOf(const std::string& path, bool make);
    bool Exists(const FolderHandle& folder, const fs::path& name);
    [[noreturn]] void CannotWrite(const std::string& what) const;

    Disk& disk_;
    const Console& console_;
    fs::path dir_;
    std::vector<std::unique_ptr<RunLock>> locks_;
    std::set<std::string> lockedFolders_;  // game paths of the folders locked besides the game folder
    std::map<std::string, std::shared_ptr<const FolderHandle>> folders_;
    mod::State state_;
};

// Reads the package at `path` (a folder, or a .zip of one).
LoadedMod LoadPackage(Disk& disk, const fs::path& path, const std::string& shown);

// A host path for a game path ('/' between folders) inside `dir`.
fs::path GamePath(const fs::path& dir, std::string_view path);

}  // namespace karstkit::karstmod
