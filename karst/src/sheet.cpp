// karst sheet: one page with a thumbnail and the facts of every texture of texture
// packs, unpacked pack folders and texture packs directories, and with --cutscenes the
// cutscene texture lists that name each texture. The page is the one file karst writes.

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archives.hpp"
#include "json.hpp"
#include "karstkit/dir.hpp"
#include "karstkit/host.hpp"
#include "karstkit/input.hpp"
#include "karstkit/output.hpp"
#include "karstkit/pack_disk.hpp"
#include "karstkit/pack_layout.hpp"
#include "karstkit/pack_plan.hpp"
#include "karstkit/pack_queue.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "sheet.hpp"

namespace karstkit::cli {

namespace fs = std::filesystem;

namespace {

using sheet::Group;
using sheet::NamedTexture;
using sheet::Naming;
using sheet::Tile;

// Where one entry's bytes are: a pack's data region, or a file below an unpacked folder.
struct Place {
    std::string name;          // as the tile shows it: the extracted file's name, or the path in the folder
    std::uint64_t offset = 0;  // in the pack
    std::uint64_t size = 0;
    std::string note;
    std::vector<Naming> namedBy;
};

struct Input {
    Group group;
    fs::path path;  // the pack file or the unpacked folder
    std::vector<Place> places;
    std::vector<Tile> tiles;  // of the places that could be read, without their pictures
};

// A file name as this host compares names (in either letter case on Windows).
std::string HostNameKey(std::string_view name) { return NameKey(name, HostNameCase()); }

// The absolute path without "." and ".." steps and without a separator at its end.
fs::path Absolute(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return WithoutTrailingSeparators((error ? path : absolute).lexically_normal());
}

// True when `path` is `folder` or lies below it, by their names on this host.
bool Within(const fs::path& path, const fs::path& folder) {
    auto at = path.begin();
    for (const auto& component : folder) {
        if (at == path.end() || HostNameKey(NameBytes(*at)) != HostNameKey(NameBytes(component))) return false;
        ++at;
    }
    return true;
}

std::string Joined(const std::string& shown, const std::string& name) {
    return shown.empty() || shown.ends_with('/') || shown.ends_with('\\') ? shown + name : shown + "/" + name;
}

// ---- The inputs

Input PackInput(Disk& disk, const std::string& shown, const fs::path& path) {
    Input input;
    input.group.shown = shown;
    input.path = path;
    const OpenArchive archive = Open(disk, shown, path, Options{});
    input.group.packFolder = std::string(LastComponent(pack::OutputFolderFor(archive.source.fileName)));
    // Packwright's reader and the names its extraction gives.
    const view::Listing listing = view::ReadListing(Format::Pack, archive.source);
    for (const auto& member : listing.members) {
        input.places.push_back({std::string(LastComponent(member.name)), member.offset, member.size, {}, {}});
    }
    input.group.entryCount = input.places.size();
    return input;
}

// An unpacked folder's files in the order Packwright -c packs them (the FileQueue's).
Input FolderInput(Disk& disk, const std::string& shown, const fs::path& path, std::string ownName) {
    Input input;
    input.group.shown = shown;
    input.group.folder = true;
    input.group.packFolder = std::move(ownName);
    input.path = path;
    const pack::FolderScan scan = pack::ScanFolder(disk, path);
    if (scan.unlisted) {
        const std::string shownFolder = scan.unlisted->empty() ? shown : shown + "\\" + *scan.unlisted;
        throw Error(ErrorKind::kCannotOpen, shownFolder, "Couldn't list folder " + shownFolder);
    }
    if (scan.dropped) {
        throw Error(ErrorKind::kTooLarge, shown,
                    Sprintf("%s holds more files than a pack can hold (%u)", shown.c_str(),
                            pack::FileQueue::kSlots - 1));
    }
    // What Packwright -c cannot pack is left off the tiles, and the folder says that -c
    // refuses it, in Packwright's words, for the first of them.
    if (!scan.notFiles.empty()) {
        input.group.notes.push_back("Packwright -c would refuse this folder: " +
                                    pack::NeitherFileNorFolder(shown + "\\" + scan.notFiles.front()));
    }
    // The tiles show where each file would go, and the folder says when Packwright -c
    // refuses it for a file that would not go to the entry its name stands for.
    if (const auto misnumbering = pack::FindMisnumbering(scan.files)) {
        const pack::MisnumberingText text = pack::Describe(shown, *misnumbering);
        input.group.notes.push_back("Packwright -c would refuse this folder: " + text.what + "; " + text.remedy + ".");
    }
    for (const auto& file : scan.files) {
        Place place{file.relativePath, 0, file.size, {}, {}};
        const auto number = pack::EntryNumberOf(file.relativePath);
        if (number && *number != std::to_string(input.places.size())) {
            place.note = "its name stands for entry " + std::string(*number);
        }
        input.places.push_back(std::move(place));
    }
    input.group.entryCount = input.places.size();
    return input;
}

// The packs and unpacked folders of a texture packs directory, by name. A pack whose
// unpacked folder lies beside it is shown as that folder: what the model update
// changed, and what Packwright -c packs next.
std::vector<Input> PacksDirectoryInputs(Disk& disk, const std::string& shown, const fs::path& path,
                                        std::vector<DirEntry> listing) {
    std::sort(listing.begin(), listing.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    std::map<std::string, std::size_t> folders;  // by name key: the place in `listing`
    for (std::size_t i = 0; i < listing.size(); ++i) {
        if (listing[i].isDirectory && pack::PackIdFromName(listing[i].name)) folders[HostNameKey(listing[i].name)] = i;
    }
    std::map<std::size_t, std::vector<std::string>> shownAsFolder;  // folder place -> packs it stands for
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const DirEntry& entry = listing[i];
        if (entry.isDirectory) {
            if (folders.contains(HostNameKey(entry.name))) chosen.push_back(i);
        } else if (view::FormatOfName(entry.name, false) == Format::Pack) {
            const auto folder = folders.find(HostNameKey(LastComponent(pack::OutputFolderFor(entry.name))));
            if (folder != folders.end()) {
                shownAsFolder[folder->second].push_back(entry.name);
            } else {
                chosen.push_back(i);
            }
        }
    }
    if (chosen.empty()) {
        throw Error(ErrorKind::kCannotOpen, shown,
                    Sprintf("%s holds no texture pack and no unpacked pack folder", shown.c_str()));
    }
    std::vector<Input> inputs;
    for (const std::size_t i : chosen) {
        const std::string entryShown = Joined(shown, listing[i].name);
        const fs::path entryPath = path / HostPathFromBytes(listing[i].name);
        try {
            Input input = listing[i].isDirectory ? FolderInput(disk, entryShown, entryPath, listing[i].name)
                                                 : PackInput(disk, entryShown, entryPath);
            for (const auto& packName : shownAsFolder[i]) {
                input.group.notes.push_back("The pack " + packName + " beside it is shown as this folder.");
            }
            inputs.push_back(std::move(input));
        } catch (const Error& error) {
            ReportError(error);
            Input failed;
            failed.group.shown = entryShown;
            failed.group.folder = listing[i].isDirectory;
            failed.group.error = ErrorLine(error);
            inputs.push_back(std::move(failed));
        }
    }
    return inputs;
}

// What one command-line input stands for: a pack file, an unpacked folder (its name
// begins with eight hexadecimal digits, as Packwright -c wants it), or else a texture
// packs directory.
std::vector<Input> InputsOf(Disk& disk, const std::string& argument) {
    const fs::path path = ArgumentPath(argument);
    std::error_code error;
    auto listing = disk.List(path, Sizes::kNotWanted, error);
    if (!error) {
        const std::string ownName = NameBytes(Absolute(path).filename());
        if (pack::PackIdFromName(ownName)) return {FolderInput(disk, argument, path, ownName)};
        return PacksDirectoryInputs(disk, argument, path, std::move(listing));
    }
    if (disk.Inspect(path) == Occupant::kNothing) {
        throw Error(ErrorKind::kCannotOpen, argument, Sprintf("Couldn't open %s", argument.c_str()));
    }
    if (view::FormatOfName(NameBytes(path.filename()), false) != Format::Pack) {
        throw Error(ErrorKind::kOther, argument,
                    Sprintf("%s is not a texture pack (.pack, .pack.yz2), an unpacked pack folder or a folder of them",
                            argument.c_str()));
    }
    return {PackInput(disk, argument, path)};
}

// ---- The cutscenes

struct Cutscenes {
    std::vector<NamedTexture> named;
    std::vector<std::string> errors;  // "Error: ..." lines of archives that could not be read
};

Cutscenes ReadCutscenes(Disk& disk, const std::string& folder) {
    std::error_code error;
    auto names = MatchingRegularFiles(disk, ArgumentPath(folder), "EVD", error);
    if (error) throw Error(ErrorKind::kCannotOpen, folder, "Couldn't list folder " + folder);
    std::sort(names.begin(), names.end());
    Cutscenes cutscenes;
    for (const auto& name : names) {
        const std::string shown = Joined(folder, name);
        try {
            const OpenArchive archive = Open(disk, shown, ArgumentPath(folder) / HostPathFromBytes(name), Options{});
            view::Source source = archive.source;
            source.shownName = shown;
            for (auto& named : sheet::TexturesNamedBy(source)) cutscenes.named.push_back(std::move(named));
        } catch (const Error& failure) {
            ReportError(failure);
            cutscenes.errors.push_back(ErrorLine(failure));
        }
    }
    return cutscenes;
}

// Ties each named texture to the tile of the file the update would overwrite: in the
// input's pack folder, the first name if a file of it is there, else the second.
// Textures named in a folder that is on the sheet but found under neither name are
// told as missing: the update would end at them.
void Link(Input& input, const std::vector<NamedTexture>& named) {
    std::map<std::string, std::size_t> byName;
    for (std::size_t i = 0; i < input.places.size(); ++i) byName.emplace(HostNameKey(input.places[i].name), i);
    const std::string folder = HostNameKey(input.group.packFolder);
    for (const auto& texture : named) {
        if (HostNameKey(texture.folder) != folder) continue;
        auto found = byName.find(HostNameKey(texture.firstName));
        if (found == byName.end()) found = byName.find(HostNameKey(texture.secondName));
        if (found != byName.end()) {
            input.places[found->second].namedBy.push_back(texture.naming);
        } else {
            input.group.missing.push_back(Sprintf("%s: %s names texture %s\\%s, which is here as neither %s nor %s",
                                                  texture.naming.archive.c_str(), texture.naming.member.c_str(),
                                                  texture.folder.c_str(), texture.firstName.c_str(),
                                                  texture.firstName.c_str(), texture.secondName.c_str()));
        }
    }
}

// ---- The pages

// The file names of `count` pages: FILE.html, then FILE-2.html, FILE-3.html, ...
std::vector<std::string> PageNames(const std::string& output, std::size_t count) {
    std::vector<std::string> names{output};
    const std::size_t dot = output.rfind('.');
    for (std::size_t page = 2; page <= count; ++page) {
        names.push_back(output.substr(0, dot) + "-" + std::to_string(page) + output.substr(dot));
    }
    return names;
}

// The page is not written over an input of the sheet.
void RefuseOutputOverInput(const std::vector<std::string>& pages, const std::vector<std::string>& arguments) {
    for (const auto& page : pages) {
        const fs::path target = Absolute(ArgumentPath(page));
        for (const auto& argument : arguments) {
            if (Within(target, Absolute(ArgumentPath(argument))) && Within(Absolute(ArgumentPath(argument)), target)) {
                throw Error(ErrorKind::kSameFile, page,
                            Sprintf("%s is an input of the sheet; the page is not written over it", page.c_str()));
            }
        }
    }
}

// The first folder of `path` (without its last component) that Packwright -c would
// pack, with the folders before it; nullopt when there is none.
std::optional<fs::path> PackFolderOn(const fs::path& path) {
    fs::path folders;
    for (const auto& component : path.parent_path()) {
        folders /= component;
        if (pack::PackIdFromName(NameBytes(component))) return folders;
    }
    return std::nullopt;
}

// The page goes into no folder that Packwright -c would pack, since it would pack the
// page as an entry: none whose name begins with eight hexadecimal digits, at any depth,
// whether the path names it, the current folder lies in it, or a link leads into it.
void RefusePageInPackFolder(const std::string& page) {
    const fs::path given = ArgumentPath(page).lexically_normal();
    const fs::path absolute = Absolute(given);
    std::optional<fs::path> folder = PackFolderOn(given);
    if (!folder) folder = PackFolderOn(absolute);
    if (!folder) {
        // The folders as the system resolves them, links and all, from the path as given:
        // "link/.." is the folder above the link's target. (Folders that do not exist yet
        // are taken as written; the page cannot be written there anyway.)
        std::error_code error;
        const fs::path asGiven = fs::absolute(ArgumentPath(page), error);
        const fs::path resolved = error ? fs::path() : fs::weakly_canonical(asGiven.parent_path(), error);
        if (!error) folder = PackFolderOn(resolved / asGiven.filename());
    }
    if (folder) {
        throw Error(ErrorKind::kSameFile, page,
                    Sprintf("%s lies in the folder %s, whose every file Packwright -c packs (its name begins with "
                            "eight hexadecimal digits); write the page elsewhere",
                            page.c_str(), BytesFromHostPath(*folder).c_str()));
    }
}

void WritePage(Disk& disk, const std::string& name, const std::string& text) {
    auto out = AtomicOutput::Create(disk, ArgumentPath(name), Durability::kCached);
    if (!out || !out->Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) ||
        !out->Commit()) {
        throw Error(ErrorKind::kCannotWrite, name, "Couldn't write " + name);
    }
}

// Reads an entry's bytes; nullopt when they cannot be read.
std::optional<std::vector<std::uint8_t>> ReadEntry(Disk& disk, const Input& input, const OpenArchive* archive,
                                                   const Place& place) {
    if (!archive) return ReadWholeFile(disk, input.path / ArgumentPath(place.name));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(place.size));
    try {
        if (!bytes.empty()) archive->source.readAt(place.offset, bytes);
    } catch (const Error&) {
        return std::nullopt;
    }
    return bytes;
}

std::string Counted(std::uint64_t count, const char* one, const char* many) {
    return sheet::Grouped(count) + " " + (count == 1 ? one : many);
}

// The pages of the sheet, written as their tiles come: a page goes to the disk once it
// holds kTilesPerPage tiles, so that no more than one page is ever held.
class Pages {
public:
    Pages(Disk& disk, sheet::PageHead& head, bool cutscenes, bool tell)
        : disk_(disk), head_(head), cutscenes_(cutscenes), tell_(tell), text_(sheet::PageStart(head)) {}

    void BeginGroup(const Group& group) { text_ += sheet::GroupStart(group, false, cutscenes_); }

    void Add(const Group& group, const Tile& tile) {
        if (onPage_ == sheet::kTilesPerPage) {
            text_ += sheet::GroupEnd();
            Write();
            ++head_.page;
            onPage_ = 0;
            text_ = sheet::PageStart(head_) + sheet::GroupStart(group, true, cutscenes_);
        }
        text_ += sheet::TileHtml(tile, cutscenes_);
        ++onPage_;
    }

    void EndGroup() { text_ += sheet::GroupEnd(); }

    void Finish() { Write(); }

private:
    void Write() {
        text_ += sheet::PageEnd(head_);
        const std::string& name = head_.pageNames[head_.page];
        WritePage(disk_, name, text_);
        if (tell_) Print("Wrote " + name + " (" + Counted(onPage_, "texture", "textures") + ")\n");
    }

    Disk& disk_;
    sheet::PageHead& head_;
    const bool cutscenes_;
    const bool tell_;
    std::string text_;  // the page being written
    std::size_t onPage_ = 0;
};

// Everything the sheet tells: its inputs with their tiles, and the counts.
struct SheetFacts {
    sheet::PageHead head;
    bool cutscenes = false;
    std::vector<Input> inputs;
    std::uint64_t total = 0, dummies = 0, withoutPicture = 0, unnamed = 0;
    int code = 0;
};

// The tiles of every input, each entry's bytes read once: drawn onto `pages` when there
// are pages, and kept without their pictures.
void ReadTiles(Disk& disk, SheetFacts& facts, Pages* pages) {
    for (auto& input : facts.inputs) {
        Group& group = input.group;
        std::optional<OpenArchive> archive;
        if (!input.places.empty() && !group.folder) {
            try {
                archive = Open(disk, group.shown, input.path, Options{});
            } catch (const Error& error) {
                ReportError(error);
                group.error = ErrorLine(error);
                facts.code = 2;
            }
        }
        if (pages) pages->BeginGroup(group);
        const bool readable = group.folder || archive.has_value();
        for (std::size_t i = 0; i < input.places.size() && readable; ++i) {
            Place& place = input.places[i];
            const auto bytes = ReadEntry(disk, input, archive ? &*archive : nullptr, place);
            Tile tile;
            if (bytes) {
                tile = sheet::MakeTile(i, place.name, *bytes, pages != nullptr);
            } else {
                tile.entry = i;
                tile.name = place.name;
                tile.size = place.size;
                tile.problem = "the file could not be read";
            }
            tile.note = std::move(place.note);
            tile.namedBy = std::move(place.namedBy);
            facts.dummies += tile.dummy ? 1 : 0;
            facts.withoutPicture += tile.problem.empty() ? 0 : 1;
            facts.unnamed += tile.namedBy.empty() ? 1 : 0;
            if (pages) pages->Add(group, tile);
            tile.picture.clear();
            tile.picture.shrink_to_fit();
            input.tiles.push_back(std::move(tile));
        }
        if (pages) pages->EndGroup();
    }
}

void EntryJson(json::Writer& out, const Tile& tile, bool cutscenes) {
    out.BeginObject().Key("entry").Number(tile.entry).Key("name").String(tile.name).Key("size").Number(tile.size);
    out.Key("dummy").Bool(tile.dummy);
    if (tile.description) {
        const auto& d = *tile.description;
        out.Key("container").String(d.container == texture::Container::kDds ? "DDS" : "TGA");
        out.Key("format").String(d.format).Key("width").Number(d.width).Key("height").Number(d.height);
        out.Key("mipmaps").Number(d.mipmaps);
    }
    out.Key("problem");
    if (tile.problem.empty()) {
        out.Null();
    } else {
        out.String(tile.problem);
    }
    if (!tile.note.empty()) out.Key("note").String(tile.note);
    if (cutscenes) {
        out.Key("namedBy").BeginArray();
        for (const auto& naming : tile.namedBy) {
            out.BeginObject().Key("archive").String(naming.archive).Key("member").String(naming.member);
            out.Key("position").Number(naming.position).EndObject();
        }
        out.EndArray();
    }
    out.EndObject();
}

std::string SheetJson(const SheetFacts& facts) {
    json::Writer out;
    out.BeginObject().Key("command").String("sheet").Key("pages").BeginArray();
    for (const auto& page : facts.head.pageNames) out.String(page);
    out.EndArray().Key("cutscenes");
    if (facts.cutscenes) {
        out.String(facts.head.cutscenes);
    } else {
        out.Null();
    }
    out.Key("inputs").BeginArray();
    for (const auto& input : facts.inputs) {
        const Group& group = input.group;
        out.BeginObject().Key("input").String(group.shown).Key("kind").String(group.folder ? "folder" : "pack");
        out.Key("packFolder").String(group.packFolder).Key("notes").BeginArray();
        for (const auto& note : group.notes) out.String(note);
        out.EndArray();
        if (!group.error.empty()) out.Key("error").String(group.error);
        if (facts.cutscenes) {
            out.Key("missing").BeginArray();
            for (const auto& missing : group.missing) out.String(missing);
            out.EndArray();
        }
        out.Key("entries").BeginArray();
        for (const auto& tile : input.tiles) EntryJson(out, tile, facts.cutscenes);
        out.EndArray().EndObject();
    }
    out.EndArray().Key("errors").BeginArray();
    for (const auto& note : facts.head.notes) out.String(note);
    out.EndArray().Key("textures").Number(facts.total).Key("dummies").Number(facts.dummies);
    out.Key("withoutPicture").Number(facts.withoutPicture);
    if (facts.cutscenes) out.Key("namedByNoCutscene").Number(facts.unnamed);
    out.EndObject();
    return out.Text();
}

std::string SheetSummary(const SheetFacts& facts) {
    std::string summary = Counted(facts.total, "texture", "textures") + ": " +
                          Counted(facts.dummies, "dummy", "dummies") + ", " +
                          Counted(facts.withoutPicture, "without a picture", "without a picture");
    if (facts.cutscenes) summary += ", " + Counted(facts.unnamed, "named by no cutscene", "named by no cutscene");
    return summary + "\n";
}

}  // namespace

int Sheet(Disk& disk, const std::vector<std::string>& arguments, const std::string* output,
          const std::string* cutscenesFolder, const Options& options) {
    if (output) RefusePageInPackFolder(*output);
    SheetFacts facts;
    bool anyRead = false;
    for (const auto& argument : arguments) {
        try {
            for (auto& input : InputsOf(disk, argument)) {
                anyRead = anyRead || input.group.error.empty();
                if (!input.group.error.empty()) facts.code = 2;
                facts.inputs.push_back(std::move(input));
            }
        } catch (const Error& error) {
            ReportError(error);
            Input failed;
            failed.group.shown = argument;
            failed.group.error = ErrorLine(error);
            facts.inputs.push_back(std::move(failed));
            facts.code = 2;
        }
    }
    // With nothing to show no page is written: an earlier one stays as it is.
    if (!anyRead && !options.json) return 2;
    if (!anyRead) output = nullptr;

    for (const auto& input : facts.inputs) facts.total += input.places.size();
    const std::size_t pageCount = std::max<std::size_t>(
        1, static_cast<std::size_t>((facts.total + sheet::kTilesPerPage - 1) / sheet::kTilesPerPage));
    const std::vector<std::string> pages = output ? PageNames(*output, pageCount) : std::vector<std::string>{};
    RefuseOutputOverInput(pages, arguments);

    facts.cutscenes = cutscenesFolder != nullptr;
    facts.head.inputs = arguments;
    facts.head.tileCount = facts.total;
    facts.head.pageNames = pages;
    if (facts.cutscenes) {
        facts.head.cutscenes = *cutscenesFolder;
        Cutscenes read = ReadCutscenes(disk, *cutscenesFolder);
        if (!read.errors.empty()) facts.code = 2;
        facts.head.notes = read.errors;
        for (auto& input : facts.inputs) Link(input, read.named);
    }

    std::optional<Pages> drawn;
    if (output) drawn.emplace(disk, facts.head, facts.cutscenes, !options.json);
    ReadTiles(disk, facts, drawn ? &*drawn : nullptr);
    if (drawn) drawn->Finish();
    Print(options.json ? SheetJson(facts) : SheetSummary(facts));
    return facts.code;
}

}  // namespace karstkit::cli
