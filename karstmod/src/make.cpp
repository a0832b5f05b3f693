// make: what MODDED changes in ORIGINAL, as a package. Every file of the two folders is
// read once; an archive (by the programs' own names) that differs is recorded as the
// members that differ, checked by applying them to the original in memory, and a file
// whose difference member changes cannot give (a changed header, bytes outside every
// member, a file that reads as no archive) is recorded whole.

#include <map>
#include <set>

#include "game.hpp"
#include "karstkit/input.hpp"
#include "karstkit/output.hpp"
#include "karstkit/host.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "program.hpp"

namespace karstkit::karstmod {

namespace {

using mod::Bytes;

// The regular files below `root`, as game paths ('/' between folders). Names with a
// leading dot (the toolkit's own hidden files, karstmod's folder) are passed over.
void ListFiles(Disk& disk, const fs::path& root, const std::string& prefix, const Console& console,
               std::map<std::string, int>& files, int side) {
    std::error_code error;
    const fs::path folder = prefix.empty() ? root : GamePath(root, prefix);
    auto entries = disk.List(folder, Sizes::kNotWanted, error);
    if (error) {
        throw Error(ErrorKind::kCannotOpen, ShownPath(folder), Sprintf("Couldn't list %s", ShownPath(folder).c_str()));
    }
    for (const DirEntry& entry : entries) {
        if (entry.name.starts_with('.')) continue;
        const std::string path = prefix.empty() ? entry.name : prefix + "/" + entry.name;
        if (entry.isDirectory) {
            ListFiles(disk, root, path, console, files, side);
        } else if (entry.isRegularFile) {
            files[path] |= side;
        } else {
            console.Notice(Sprintf("%s is not a regular file or folder: passed over", ShownPath(GamePath(root, path)).c_str()));
        }
    }
}

// The package's data files, one per distinct content.
class DataFiles {
public:
    std::string Add(const Bytes& bytes) {
        const mod::Hash hash = mod::HashOf(bytes);
        const auto [at, added] = names_.emplace(hash, mod::DataName(names_.size() + 1));
        if (added) files_[at->second] = bytes;
        return at->second;
    }
    const std::map<std::string, Bytes>& Files() const { return files_; }

private:
    std::map<mod::Hash, std::string> names_;
    std::map<std::string, Bytes> files_;
};

// The member changes that turn `original` into `modded`, checked by applying them to
// `original` in memory; nullopt when they do not give `modded` byte for byte.
std::optional<mod::ArchiveChanges> MemberChanges(const std::string& path, mod::Format format, const Bytes& original,
                                                 const Bytes& modded, DataFiles& data, const Console& console) {
    const std::string name(LastComponent(path));
    members::ReadArchive first;
    members::Extraction second;
    try {
        first = members::ExtractArchive(format, name, original);
        second = members::Extract(first.format, name, modded);
    } catch (const Error& error) {
        console.Notice(Sprintf("%s does not read as an archive of its kind (%s): the package holds the whole file",
                               path.c_str(), error.what()));
        return std::nullopt;
    }
    // A pack's extraction names each entry's file by its first bytes, and its creation
    // types each entry by its file's name: a texture replaced by the modder under its
    // old name comes back under another. So the entries are also compared under the
    // original's names, by number.
    std::vector<members::Extraction> readings{second};
    if (first.format == mod::Format::kPack) {
        members::Extraction renamed = second;
        for (std::size_t n = 0; n < std::min(first.extraction.members.size(), renamed.members.size()); ++n) {
            auto node = renamed.files.extract(renamed.members[n]);
            node.key() = renamed.members[n] = first.extraction.members[n];
            renamed.files.insert(std::move(node));
        }
        readings.push_back(std::move(renamed));
    }
    for (const members::Extraction& reading : readings) {
        // The new bytes of a member, by its path (the index text by the index's).
        const mod::DataSource newBytes = [&](const std::string& member) {
            if (member == reading.indexName) return Bytes(reading.indexText.begin(), reading.indexText.end());
            return reading.files.at(member);
        };
        mod::ArchiveChanges archive{path, first.format, mod::MemberChanges(first.extraction, reading)};
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt == 1) {
                // A repack by hand with an edited index (members added, removed or
                // renamed): the modded archive's index goes in as well.
                auto index = mod::IndexChange(first.extraction, reading);
                if (!index) break;
                archive.members.push_back(std::move(*index));
            }
            for (auto& change : archive.members) change.data = change.path;
            const mod::Layer layer{"", &archive, nullptr, newBytes};
            try {
                if (mod::StackFile(path, original, std::span(&layer, 1)) == modded) {
                    for (auto& change : archive.members) {
                        if (!change.Removes()) change.data = data.Add(newBytes(change.path));
                    }
                    return archive;
                }
            } catch (const Error&) {
                // Changes the archive cannot take: the next reading, or the whole file.
            }
        }
    }
    console.Notice(Sprintf("%s: its member changes do not give the modded archive byte for byte, so the package "
                           "holds the whole file",
                           path.c_str()));
    return std::nullopt;
}

mod::Change WholeFile(const std::string& path, const std::optional<Bytes>& original, const std::optional<Bytes>& modded,
                      DataFiles& data) {
    mod::Change change;
    change.path = path;
    if (original) change.expected = mod::HashOf(*original);
    if (modded) {
        change.hash = mod::HashOf(*modded);
        change.size = modded->size();
        change.data = data.Add(*modded);
    }
    return change;
}

std::optional<Bytes> ReadSide(Disk& disk, const fs::path& root, const std::string& path, bool present) {
    if (!present) return std::nullopt;
    const fs::path host = GamePath(root, path);
    auto bytes = ReadWholeFile(disk, host);
    if (!bytes) throw Error(ErrorKind::kCannotRead, ShownPath(host), Sprintf("Couldn't read %s", ShownPath(host).c_str()));
    return bytes;
}

// The files of MODDED that an extraction of an archive beside them wrote (its index,
// its folder of members, a pack's marker) and ORIGINAL lacks: a modder's working
// files, not the game's. They are passed over.
std::set<std::string> WorkingFiles(const std::map<std::string, int>& files) {
    std::vector<std::string> folders;
    std::set<std::string> working;
    for (const auto& [path, sides] : files) {
        const auto format = members::FormatOfName(LastComponent(path));
        if (!format || !(sides & 2)) continue;
        const std::string where = path.substr(0, path.size() - LastComponent(path).size());
        const members::WorkingNames names = members::WorkingNamesOf(*format, LastComponent(path));
        for (const std::string& name : {names.index, names.marker}) {
            if (!name.empty()) working.insert(where + name);
        }
        folders.push_back(where + names.folder + "/");
    }
    std::set<std::string> passed;
    for (const auto& [path, sides] : files) {
        if (sides != 2) continue;
        const bool inFolder = std::any_of(folders.begin(), folders.end(),
                                          [&](const std::string& folder) { return path.starts_with(folder); });
        if (inFolder || working.contains(path)) passed.insert(path);
    }
    return passed;
}

bool IsValidName(std::string_view name) {
    return !name.empty() && name.size() <= 200 &&
           std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

void WritePackage(Disk& disk, const fs::path& target, const std::string& shown, const std::string& manifest,
                  const std::map<std::string, Bytes>& data) {
    const auto refuse = [&](const std::string& why) {
        throw Error(ErrorKind::kCannotWrite, shown, Sprintf("Couldn't write the package %s (%s)", shown.c_str(), why.c_str()));
    };
    const fs::path parent = WithoutTrailingSeparators(target).parent_path();
    const OpenedFolder above = disk.OpenFolder(parent);
    if (!above.handle) refuse("its folder cannot be opened");
    const fs::path name = WithoutTrailingSeparators(target).filename();
    if (disk.Inspect(*above.handle, name) != Occupant::kNothing) {
        std::error_code error;
        if (!disk.List(target, Sizes::kNotWanted, error).empty() || error) refuse("it exists already and is not an empty folder");
    }
    const OpenedFolder folder = disk.MakeFolder(above.handle, name);
    if (folder.outcome == Folder::kLink) refuse("a link stands there");
    if (!folder.handle) refuse("the folder cannot be made");
    const auto write = [&](const std::string& file, std::span<const std::uint8_t> bytes) {
        auto out = AtomicOutput::Create(disk, folder.handle, HostPathFromBytes(file), Durability::kSynced, {}, true);
        if (!out || !out->Write(bytes) || !out->Commit()) refuse("Couldn't write " + file);
    };
    for (const auto& [file, bytes] : data) write(file, bytes);
    // The manifest last: a package without it is none.
    write(std::string(mod::kManifestName),
          {reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size()});
}

}  // namespace

int Make(Disk& disk, const Console& console, const Options& options) {
    const fs::path original = ArgumentPath(options.operands[0]);
    const fs::path modded = ArgumentPath(options.operands[1]);
    const std::string& output = *options.output;
    mod::Package package;
    package.name = options.name ? *options.name : NameBytes(WithoutTrailingSeparators(ArgumentPath(output)).filename());
    if (!IsValidName(package.name)) {
        throw Error(ErrorKind::kOther, package.name, "A mod's name is 1 to 200 characters without control characters");
    }
    std::map<std::string, int> files;  // 1: in ORIGINAL, 2: in MODDED
    ListFiles(disk, original, "", console, files, 1);
    ListFiles(disk, modded, "", console, files, 2);

    const std::set<std::string> working = WorkingFiles(files);
    if (!working.empty()) {
        console.Notice(Sprintf("passed over %zu files that extractions wrote beside their archives in %s (%s...)",
                               working.size(), options.operands[1].c_str(), working.begin()->c_str()));
    }
    DataFiles data;
    std::string summary;
    for (const auto& [path, sides] : files) {
        if (working.contains(path)) continue;
        const auto before = ReadSide(disk, original, path, sides & 1);
        const auto after = ReadSide(disk, modded, path, sides & 2);
        if (before == after) continue;
        const auto format = members::FormatOfName(LastComponent(path));
        if (format && before && after) {
            if (auto archive = MemberChanges(path, *format, *before, *after, data, console)) {
                std::map<std::string_view, int> counts;
                for (const auto& change : archive->members) ++counts[mod::ChangeVerb(change)];
                summary += Sprintf("%s: %d replaced, %d added, %d removed\n", path.c_str(), counts["replace"],
                                   counts["add"], counts["remove"]);
                package.archives.push_back(std::move(*archive));
                continue;
            }
        }
        package.files.push_back(WholeFile(path, before, after, data));
        summary += path + ": " + std::string(mod::ChangeVerb(package.files.back())) + " the whole file\n";
    }
    const std::string manifest = mod::ManifestText(package);
    std::uint64_t size = manifest.size();
    for (const auto& [name, bytes] : data.Files()) size += bytes.size();
    WritePackage(disk, ArgumentPath(output), output, manifest, data.Files());
    Print(summary + Sprintf("Wrote the package %s: the mod \"%s\", %zu files, %llu bytes.\n", output.c_str(),
                            package.name.c_str(), data.Files().size() + 1, static_cast<unsigned long long>(size)));
    return kDone;
}

}  // namespace karstkit::karstmod
