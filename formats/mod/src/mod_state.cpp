/*
 * Reads and writes karstmod's state and journal texts, and stacks mods' changes onto one file.
 * StateText and JournalText write CR LF lines that open with a fixed first line. ParseState and
 * ParseJournal read them back through Lines, refusing any line that does not fit with a kMalformed
 * error naming state.txt or journal.txt and the line. StackFile applies layers in order to a
 * file's bytes in memory, gathering member changes in one open extraction and rebuilding the
 * archive only before a whole-file change or at the end. StackInPlace does the same for
 * member-only layers read through a ReadAt, returning a layout and extraction rather than bytes.
 */
#include "karstkit/mod_state.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "text_lines.hpp"

namespace karstkit::mod {

namespace {

// Each text's first line must equal its constant exactly, so a different version number makes the
// parser refuse the whole text.
constexpr std::string_view kStateFirstLine = "karstmod state 1";
constexpr std::string_view kJournalFirstLine = "karstmod journal 1";

// The lines of a text of karstmod's own (CR LF or LF ends), each split at its spaces,
// the last field taking the rest of the line.
class Lines : public TextLines {
public:
    Lines(std::string_view text, const std::string& subject)
        : TextLines(text, [subject](std::size_t line, const std::string& reason) {
              return Error(ErrorKind::kMalformed, subject,
                           Sprintf("%s is damaged (line %zu: %s)", subject.c_str(), line, reason.c_str()));
          }) {}

    // The first `count` fields and the rest of the line.
    std::vector<std::string_view> Fields(std::string_view line, std::size_t count) const {
        // Splits off `count` space-ended fields and keeps the rest, spaces included, as the last
        // one, so the result always holds count + 1 entries; for "a b c d e" and count 3 it gives
        // a, b, c and "d e". An empty last field is refused, so a line ending in a space right
        // after the counted fields fails.
        std::vector<std::string_view> fields;
        for (std::size_t i = 0; i < count; ++i) {
            const auto space = line.find(' ');
            if (space == std::string_view::npos) Refuse("too few fields");
            fields.push_back(line.substr(0, space));
            line.remove_prefix(space + 1);
        }
        if (line.empty()) Refuse("a field is missing");
        fields.push_back(line);
        return fields;
    }
    std::uint64_t Number(std::string_view word) const {
        std::uint64_t value = 0;
        // from_chars takes only decimal digits, with no sign or spaces; the end check refuses
        // trailing characters as in "12x", and a value above 2^64-1 sets an error and is refused
        // too.
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (error != std::errc() || end != word.data() + word.size()) Refuse("not a number");
        return value;
    }
    // A name of karstmod's folder: "-" for none.
    std::optional<std::string> Kept(std::string_view word) const {
        if (word == "-") return std::nullopt;
        if (!IsSafeRelativePath(word) || word.find_first_of("/\\") != std::string_view::npos) Refuse("not a kept name");
        return std::string(word);
    }
    // A name of karstmod's folder that must be there.
    std::string Own(std::string_view word) const {
        // Same as Kept, but "-" is refused for lines where a name is required.
        const auto name = Kept(word);
        if (!name) Refuse("no name");
        return *name;
    }
    std::string Path(std::string_view path) const {
        // Stored paths use / only: a backslash is refused before IsSafeRelativePath sees the path.
        if (path.find('\\') != std::string_view::npos || !IsSafeRelativePath(path)) Refuse("not a path");
        return std::string(path);
    }

};

// Writes "-" for no kept name, the word Kept reads back as nullopt.
std::string KeptText(const std::optional<std::string>& kept) { return kept ? *kept : "-"; }

// Used in both directions: result to word when writing, word to result when reading. A new
// Step::Result needs an entry here, since JournalText uses the found entry without checking for
// the end.
constexpr std::pair<Step::Result, std::string_view> kResultWords[] = {
    {Step::Result::kNew, "new"}, {Step::Result::kAbsent, "absent"}, {Step::Result::kOriginal, "original"}};

std::string HashOrNone(const std::optional<Hash>& hash) { return hash ? HashText(*hash) : "none"; }

// Always throws kChanged; the message names member and archive when member is set and prints
// "none" for a missing hash, so a file expected but absent shows "found none".
[[noreturn]] void RefuseMismatch(const std::string& path, const std::optional<std::string>& member,
                           const std::optional<Hash>& expected, const std::optional<Hash>& found) {
    const std::string what = member ? "member " + *member + " of " + path : path;
    throw Error(ErrorKind::kChanged, path,
                Sprintf("%s is not the one the mod replaces (expected %s, found %s)", what.c_str(),
                        HashOrNone(expected).c_str(), HashOrNone(found).c_str()));
}

// mod is the name of the earlier layer that already set the target to other bytes.
[[noreturn]] void RefuseConflict(const std::string& path, const std::optional<std::string>& member, const std::string& mod) {
    const std::string what = member ? "member " + *member + " of " + path : path;
    throw Error(ErrorKind::kOther, path,
                Sprintf("%s was changed to other bytes by the applied mod \"%s\"", what.c_str(), mod.c_str()));
}

}  // namespace

// Returns the first mod whose name matches exactly, or null.
const AppliedMod* State::FindMod(std::string_view name) const {
    const auto found = std::find_if(mods.begin(), mods.end(), [&](const AppliedMod& mod) { return mod.name == name; });
    return found == mods.end() ? nullptr : &*found;
}

const Touched* State::FindTouched(std::string_view path) const {
    const auto found = std::find_if(touched.begin(), touched.end(), [&](const Touched& file) { return file.path == path; });
    return found == touched.end() ? nullptr : &*found;
}

// The path goes last on a file line because it may hold spaces and Fields gives it the rest of the
// line; kept original-2, size 12 and path "a b.evd" write as "file original-2 HASH 12 a b.evd".
std::string StateText(const State& state) {
    std::string text = std::string(kStateFirstLine) + "\r\nnext " + std::to_string(state.next) + "\r\n";
    for (const AppliedMod& mod : state.mods) text += "mod " + mod.id + " " + mod.name + "\r\n";
    for (const Touched& file : state.touched) {
        text += "file " + KeptText(file.kept) + " " + (file.written ? HashText(*file.written) : "-") + " " +
                std::to_string(file.size) + " " + file.path + "\r\n";
    }
    return text;
}

State ParseState(std::string_view text) {
    Lines lines(text, "state.txt");
    if (lines.Next() != kStateFirstLine) lines.Refuse("not karstmod's state");
    State state;
    const auto next = lines.Next();
    if (!next || !next->starts_with("next ")) lines.Refuse("no next number");
    // substr(5) skips "next "; the rest must be a plain decimal number.
    state.next = lines.Number(next->substr(5));
    // After the next line, mod and file lines may come in any order and are appended as met.
    while (const auto line = lines.Next()) {
        if (line->starts_with("mod ")) {
            const auto fields = lines.Fields(line->substr(4), 1);
            // A mod line is id then name; the id must be a kept name, while the name is the rest
            // of the line and may hold spaces.
            state.mods.push_back({lines.Own(fields[0]), std::string(fields[1])});
        } else if (line->starts_with("file ")) {
            const auto fields = lines.Fields(line->substr(5), 3);
            Touched file;
            file.kept = lines.Kept(fields[0]);
            // A written hash of "-" leaves written empty; any other word must parse as a hash.
            if (fields[1] != "-") {
                file.written = ParseHash(fields[1]);
                if (!file.written) lines.Refuse("not a hash");
            }
            file.size = lines.Number(fields[2]);
            file.path = lines.Path(fields[3]);
            state.touched.push_back(std::move(file));
        } else {
            lines.Refuse("not a line of the state");
        }
    }
    return state;
}

std::string JournalText(const Journal& journal) {
    // The second line records the phase: "prepare" until committed is set, then "commit".
    std::string text = std::string(kJournalFirstLine) + "\r\n" + (journal.committed ? "commit" : "prepare") + "\r\n";
    for (const std::string& name : journal.prepared) text += "prepared " + name + "\r\n";
    for (const Step& step : journal.steps) {
        const auto word = std::find_if(std::begin(kResultWords), std::end(kResultWords),
                                       [&](const auto& entry) { return entry.first == step.result; });
        // The path goes last so it may hold spaces, e.g. "step new keep original-2 st01.evd".
        text += "step " + std::string(word->second) + " " + (step.keepFirst ? "keep" : "stay") + " " +
                KeptText(step.kept) + " " + step.path + "\r\n";
    }
    for (const std::string& name : journal.dropped) text += "drop " + name + "\r\n";
    return text;
}

Journal ParseJournal(std::string_view text) {
    Lines lines(text, "journal.txt");
    if (lines.Next() != kJournalFirstLine) lines.Refuse("not karstmod's journal");
    Journal journal;
    const auto phase = lines.Next();
    // At the end of the text phase is nullopt, which equals neither word and is refused.
    if (phase != "prepare" && phase != "commit") lines.Refuse("no phase");
    journal.committed = phase == "commit";
    while (const auto line = lines.Next()) {
        if (line->starts_with("prepared ")) {
            // substr(9) drops "prepared "; the whole rest must be one kept name, so "-" is refused
            // here.
            journal.prepared.push_back(lines.Own(line->substr(9)));
        } else if (line->starts_with("drop ")) {
            journal.dropped.push_back(lines.Own(line->substr(5)));
        } else if (line->starts_with("step ")) {
            const auto fields = lines.Fields(line->substr(5), 3);
            Step step;
            const auto word = std::find_if(std::begin(kResultWords), std::end(kResultWords),
                                           [&](const auto& entry) { return entry.second == fields[0]; });
            if (word == std::end(kResultWords)) lines.Refuse("not a step");
            step.result = word->first;
            if (fields[1] != "keep" && fields[1] != "stay") lines.Refuse("not a step");
            step.keepFirst = fields[1] == "keep";
            step.kept = lines.Kept(fields[2]);
            step.path = lines.Path(fields[3]);
            // A step that keeps the file first, or restores the original, needs its kept name;
            // "step original stay - a.evd" is refused here.
            if ((step.keepFirst || step.result == Step::Result::kOriginal) && !step.kept) lines.Refuse("no kept name");
            journal.steps.push_back(std::move(step));
        } else {
            lines.Refuse("not a line of the journal");
        }
    }
    return journal;
}

// Prefixes "." and appends ".karstmod-new", so st01.evd becomes .st01.evd.karstmod-new.
std::string NewFileName(std::string_view fileName) {
    std::string name(".");
    name += fileName;
    name += ".karstmod-new";
    return name;
}

namespace {

// The member changes of one layer made to the open archive `path`, each checked against
// what the layers before it left (see StackFile); true when one changed it. A placed
// member is read from `source` before it is checked.
bool PutLayer(const std::string& path, members::Extraction& extraction, const Layer& layer,
              std::map<std::string, std::string>& changedBy, const std::optional<std::string>& fileChangedBy,
              const ReadAt& source) {
    // A member that already holds the wanted hash only records this mod as its changer. Otherwise
    // it is refused if an earlier layer changed that member or the whole file, or if its hash
    // differs from what the change expects; only then are the bytes put in.
    bool changed = false;
    for (const Change& change : layer.archive->members) {
        members::Load(extraction, change.path, source);
        const std::optional<Hash> found = MemberHash(extraction, change.path);
        if (found == change.hash) {
            // emplace never overwrites, so the first mod recorded for a member stays the one named
            // in a later conflict.
            changedBy.emplace(change.path, layer.mod);
            continue;
        }
        if (const auto by = changedBy.find(change.path); by != changedBy.end()) RefuseConflict(path, change.path, by->second);
        if (fileChangedBy) RefuseConflict(path, change.path, *fileChangedBy);
        if (found != change.expected) RefuseMismatch(path, change.path, change.expected, found);
        // The one-element span passes just this change; its bytes come through the layer's data
        // source.
        PutChanges(extraction, std::span(&change, 1), layer.data);
        changedBy.emplace(change.path, layer.mod);
        changed = true;
    }
    return changed;
}

// The archive `path` read as `format` by `extract`, or refused saying so.
template <class Extract>
members::Extraction OpenArchive(const std::string& path, Format format, const Extract& extract) {
    // The failure's own wording is kept in parentheses after the path and format name.
    return ReadOrRefuse(extract, [&](const Error& reason) {
        return Error(ErrorKind::kMalformed, path,
                     Sprintf("Couldn't read %s as a %s archive (%s)", path.c_str(),
                             std::string(members::FormatName(format)).c_str(), reason.what()));
    });
}

// The layout of the archive `path` rebuilt from `open`, or refused saying why.
members::Layout PlanRebuilt(const std::string& path, const members::ReadArchive& open, const members::MemberFiles& files) {
    members::Layout layout = ReadOrRefuse([&] { return members::PlanRebuild(open.format, open.extraction, files); },
                                          [&](const Error& reason) {
                                              return Error(ErrorKind::kTooLarge, path,
                                                           Sprintf("Couldn't rebuild %s with the mods' members (%s)",
                                                                   path.c_str(), reason.what()));
                                          });
    // A layout named otherwise than the last component of path is refused, e.g. a rebuild named
    // Stage01.evd for sound/Stage01.udas.
    if (layout.name != LastComponent(path)) {
        throw Error(ErrorKind::kOther, path,
                    Sprintf("Couldn't rebuild %s with the mods' members: it would be named %s", path.c_str(),
                            layout.name.c_str()));
    }
    return layout;
}

}  // namespace

// base is the file before any mod, nullopt when absent; the result is the file after every layer,
// nullopt when a file change removed it last.
std::optional<Bytes> StackFile(const std::string& path, std::optional<Bytes> base, std::span<const Layer> layers) {
    std::optional<Bytes> current = std::move(base);
    const std::string fileName(LastComponent(path));
    // Member changes gather in one extraction, rebuilt once they are all in.
    std::optional<members::ReadArchive> open;
    bool changed = false;
    std::map<std::string, std::string> changedBy;  // member path -> mod
    std::optional<std::string> fileChangedBy;
    // Folds gathered member changes into current. It must run before a whole-file change hashes
    // current, and at the end, or those member changes would be lost. An open archive with no
    // changes is dropped without rebuilding, so current keeps its exact bytes.
    const auto rebuild = [&] {
        if (open && changed) {
            current = members::Assemble(PlanRebuilt(path, *open, members::MemberFiles(open->extraction.files))).bytes;
        }
        open.reset();
        changed = false;
    };
    for (const Layer& layer : layers) {
        if (layer.file) {
            rebuild();
            const Change& change = *layer.file;
            const std::optional<Hash> found = current ? std::optional(HashOf(*current)) : std::nullopt;
            // A file that already holds the wanted bytes still counts as changed by this mod, so a
            // later layer wanting other bytes conflicts with it.
            if (found == change.hash) {
                fileChangedBy = layer.mod;
                continue;
            }
            if (fileChangedBy) RefuseConflict(path, std::nullopt, *fileChangedBy);
            // A whole-file change over an earlier layer's member changes is refused, naming the
            // mod of the member whose path sorts first.
            if (!changedBy.empty()) RefuseConflict(path, std::nullopt, changedBy.begin()->second);
            if (found != change.expected) RefuseMismatch(path, std::nullopt, change.expected, found);
            // After a removal current is nullopt, so a later member layer is refused as "not
            // there".
            current = change.Removes() ? std::nullopt : std::optional(CheckedData(change, layer.data(change.data)));
            fileChangedBy = layer.mod;
            continue;
        }
        // The archive is extracted once, at the first member layer at the start or after a file
        // change, and the following member layers share it.
        if (!open) {
            if (!current) {
                throw Error(ErrorKind::kCannotOpen, path,
                            Sprintf("%s is not there: the mod \"%s\" changes its members", path.c_str(), layer.mod.c_str()));
            }
            const Format format = layer.archive->format;
            // The format of the layer that opens the archive decides how it is read while it stays
            // open.
            open = members::ReadArchive{
                format, OpenArchive(path, format, [&] { return members::Extract(format, fileName, *current); })};
        }
        // PutLayer is called before the ||, so every layer's changes are put even once changed is
        // already true.
        changed = PutLayer(path, open->extraction, layer, changedBy, fileChangedBy, {}) || changed;
    }
    rebuild();
    return current;
}

std::optional<InPlace> StackInPlace(const std::string& path, std::uint64_t size, const ReadAt& source,
                                    std::span<const Layer> layers) {
    // Only member layers are handled here: nullopt when there are none or any layer changes the
    // whole file.
    if (layers.empty() || std::any_of(layers.begin(), layers.end(), [](const Layer& layer) { return layer.file; })) {
        return std::nullopt;
    }
    const std::string fileName(LastComponent(path));
    // The first layer's format decides how the archive is read.
    const Format format = layers.front().archive->format;
    members::ReadArchive open{
        format, OpenArchive(path, format, [&] { return members::ExtractPlaced(format, fileName, size, source); })};
    std::map<std::string, std::string> changedBy;
    bool changed = false;
    // No whole-file changer exists here, so only member conflicts between these layers are
    // refused; PutLayer again comes first so none is skipped.
    for (const Layer& layer : layers) changed = PutLayer(path, open.extraction, layer, changedBy, std::nullopt, source) || changed;
    InPlace result;
    if (changed) {
        // The rebuild draws on the loaded member files and on the placed members read through
        // source.
        result.layout = PlanRebuilt(path, open, members::MemberFiles(open.extraction.files, &open.extraction.placed, source));
    } else {
        // The file stays as it is.
        result.layout.name = fileName;
        members::Piece whole;
        whole.placed = members::Placed{0, size, size};
        result.layout.pieces.push_back(std::move(whole));
    }
    // The layout's pieces point into the extraction's files, whose nodes move with it.
    result.extraction = std::move(open.extraction);
    return result;
}

}  // namespace karstkit::mod
