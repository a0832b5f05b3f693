#pragma once

// What karstmod keeps in its own folder inside the game folder, as text, and what a
// stack of mods makes of one file: pure.
//
//   state.txt    the applied mods in order, and every file karstmod touched: the name
//                its original is kept under (or none when there was no file), and the
//                hash of what karstmod wrote there (or none when it removed the file);
//   journal.txt  a run that changes files: first the files it is about to write (so
//                that an interrupted run can take them away again), then, once every
//                new file is complete, the steps that put them in place (so that an
//                interrupted run can finish them). The step from the one to the other
//                is the journal's own replacement, in one move.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/mod_package.hpp"

namespace karstkit::mod {

// An applied mod: its name, and the prefix of its stored files in karstmod's folder
// ("mod-3": "mod-3.manifest.txt", "mod-3.member-0001.bin"...).
struct AppliedMod {
    std::string id;
    std::string name;
};

// A file of the game folder that karstmod touched.
struct Touched {
    std::string path;                  // '/' between folders
    std::optional<std::string> kept;   // the kept original's name in karstmod's folder; none: there was no file
    std::optional<Hash> written;       // what karstmod wrote; none: it removed the file
    std::uint64_t size = 0;            // the size of what it wrote
};

struct State {
    std::vector<AppliedMod> mods;
    std::vector<Touched> touched;
    std::uint64_t next = 1;  // the number the next mod id or kept name takes

    const AppliedMod* FindMod(std::string_view name) const;
    const Touched* FindTouched(std::string_view path) const;
};

std::string StateText(const State& state);
// Refuses a malformed state (kind kMalformed, subject "state.txt").
State ParseState(std::string_view text);

// One file's step in a run, done by the journal.
struct Step {
    enum class Result { kNew, kAbsent, kOriginal };
    std::string path;                 // '/' between folders
    bool keepFirst = false;           // the file there now is the original, moved to `kept` first
    Result result = Result::kNew;     // the new file beside it takes its place; it goes; the original comes back
    std::optional<std::string> kept;  // the kept original's name; none when there is none
};

struct Journal {
    bool committed = false;             // false: the run is preparing its files; true: they are complete
    std::vector<Step> steps;
    std::vector<std::string> dropped;   // files of karstmod's folder that go once the run is done
    std::vector<std::string> prepared;  // files of karstmod's folder the run writes before it commits
};

std::string JournalText(const Journal& journal);
Journal ParseJournal(std::string_view text);

// The name of the new file that the run writes beside `path`'s file before it takes
// its place: ".NAME.karstmod-new", hidden from every folder scan of the toolkit.
std::string NewFileName(std::string_view fileName);

// One mod's part in what a file becomes.
struct Layer {
    std::string mod;                          // its name, for a conflict
    const ArchiveChanges* archive = nullptr;  // its member changes to the archive, or
    const Change* file = nullptr;             // its change of the whole file
    DataSource data;
};

// What the file `path` becomes from `base` (none: no file) with `layers` applied in
// their order; none when it goes. Each change is checked against what the layers
// before it left: a member (or file) already as the change wants it is taken as it
// is; one that an earlier layer changed otherwise is refused as a conflict naming
// that mod; any other that is not what the change expects is refused naming the
// archive, the member, and the expected and found hashes.
std::optional<Bytes> StackFile(const std::string& path, std::optional<Bytes> base, std::span<const Layer> layers);

}  // namespace karstkit::mod
