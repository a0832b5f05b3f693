/*
 * Implements the list, find, plan, diff and check commands. Each one opens archives with Open,
 * whose OpenArchive owns the file and gives the view a readAt callback over it, then reads through
 * Reading, which adds a --general hint when the cutscene view fails but the general EVD reader
 * succeeds. Every command builds a json::Writer document and a plain-text report side by side,
 * prints the one options.json selects, and sends errors to stderr through PrintError. Exit codes
 * are 0 for success, 1 when diff or check finds differences, and 2 on errors. Diff pairs members
 * by MemberKey and compares them with ContentHash; plan predicts an update using TextureFiles.
 */
#include "karst_commands.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "archive_view.hpp"
#include "json.hpp"
#include "karst/cutscene_update.hpp"
#include "karst/dir.hpp"
#include "karst/disk.hpp"
#include "karst/error.hpp"
#include "karst/cutscene.hpp"
#include "karst/files.hpp"
#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"

namespace karst::cli {

namespace fs = std::filesystem;
using view::Format;

// Folds one 64-bit word into state_: an xor, then a multiply by an odd constant that wraps modulo
// 2^64, then an xor of the top bits shifted down by 29 so they reach the low ones.
void ContentHash::Mix(std::uint64_t word) {
    state_ = (state_ ^ word) * 0x9e3779b97f4a7c15ull;
    state_ ^= state_ >> 29;
}

// Packs bytes little-endian into 64-bit words across calls. The first loop completes a word left
// partial by an earlier call, the second mixes whole words, and the third keeps the tail in
// pending_. Chunking never changes the hash: Add of 3 bytes then 5 bytes mixes the same single
// word as one Add of 8.
void ContentHash::Add(std::span<const std::uint8_t> bytes) {
    length_ += bytes.size();
    std::size_t i = 0;
    for (; pendingCount_ != 0 && i < bytes.size(); ++i) {
        pending_ |= std::uint64_t{bytes[i]} << (8 * pendingCount_);
        if (++pendingCount_ == 8) {
            Mix(pending_);
            pending_ = 0;
            pendingCount_ = 0;
        }
    }
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word = 0;
        for (unsigned k = 0; k < 8; ++k) word |= std::uint64_t{bytes[i + k]} << (8 * k);
        Mix(word);
    }
    for (; i < bytes.size(); ++i) pending_ |= std::uint64_t{bytes[i]} << (8 * pendingCount_++);
}

// Works on a copy, so more bytes can still be added afterwards. A partial word is mixed
// zero-padded, then the total length, which keeps {1} and {1,0} apart: both leave pending word 1,
// but their lengths are 1 and 2. The last shifts and multiply spread the bits before 16
// zero-padded hex digits are printed.
std::string ContentHash::Hex() const {
    ContentHash last = *this;
    if (last.pendingCount_ != 0) last.Mix(last.pending_);
    last.Mix(length_);
    std::uint64_t value = last.state_;
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdull;
    value ^= value >> 33;
    return Sprintf("%016llx", static_cast<unsigned long long>(value));
}

// Matches exact bytes only: '?' is any one byte and '*' is any run, the empty one included.
bool NameMatches(std::string_view pattern, std::string_view name) {
    if (pattern.find_first_of("*?") == std::string_view::npos) return pattern == name;
    // Greedy match with one backtrack point: the last '*' seen.
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            // Backtrack: the last '*' takes one more name byte and matching resumes after it. For
            // a*c on abc, c first fails against b, then matches once the star holds b.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

namespace {

// Flushes at once so each message reaches stderr before the command goes on.
void PrintError(const std::string& message) {
    std::fputs((message + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// An archive opened for reading, with the view's read-at callback over it.
struct OpenArchive {
    // Held by pointer so the InputFile keeps its address when OpenArchive is moved, since
    // source.readAt captures that raw address.
    std::unique_ptr<InputFile> file;
    view::Source source;
    Format format = Format::Cutscene;
};

// The format is decided from the file name alone, with options.general passed to the view. A name
// the view does not recognise throws kOther naming the argument.
Format FormatOf(const std::string& argument, const std::string& fileName, const Options& options) {
    const auto format = view::FormatOfName(fileName, options.general);
    if (!format) {
        throw Error(ErrorKind::kOther, argument,
                    Sprintf("Error: %s is not an archive karst reads (.evd, .udas, .pack, .pack.yz2)", argument.c_str()));
    }
    return *format;
}

// The name is checked before the file is opened, so a non-archive name fails without touching the
// disk. `argument` is only the name shown in messages, and `path` is what is opened.
OpenArchive Open(const std::string& argument, const fs::path& path, const Options& options) {
    OpenArchive archive;
    archive.source.fileName = NameBytes(path.filename());
    archive.source.shownName = argument;
    archive.format = FormatOf(argument, archive.source.fileName, options);
    auto file = InputFile::Open(path);
    if (!file) throw Error(ErrorKind::kCannotOpen, argument, Sprintf("Error: Couldn't open %s", argument.c_str()));
    archive.file = std::make_unique<InputFile>(std::move(*file));
    archive.source.size = archive.file->Size();
    InputFile* input = archive.file.get();
    // Each read seeks, then fills the whole span; a false from either Seek or Read throws an
    // Error.
    archive.source.readAt = [input](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        if (!input->Seek(offset) || !input->Read(bytes)) throw Error("the file could not be read");
    };
    return archive;
}

// Uses the argument both as the shown name and, through ArgumentPath, as the host path.
OpenArchive Open(const std::string& argument, const Options& options) {
    return Open(argument, ArgumentPath(argument), options);
}

std::string U64(std::uint64_t value) { return std::to_string(value); }

// Runs `read` on the archive; an EVD archive that the cutscene view refuses but the
// general edition reads says so in its error.
template <typename Read>
auto Reading(const OpenArchive& archive, Read read) {
    try {
        return read(archive.format, archive.source);
    } catch (const Error& error) {
        // Any failure of the cutscene view triggers a probe of the same source with the general
        // EVD reader. If the probe succeeds, the message gains a --general hint; if it also fails,
        // that second error is dropped. The rethrown error keeps the first one's kind and subject.
        std::string message = error.what();
        if (archive.format == Format::Cutscene) {
            try {
                view::ReadListing(Format::GeneralEvd, archive.source);
                message += "; the general edition reads it: use --general";
            } catch (const Error&) {
            }
        }
        throw Error(error.Kind(), error.Subject(), message);
    }
}

// List, Find and Diff read listings through this, so they all get the hint; Plan calls the reader
// directly.
view::Listing ListingOf(const OpenArchive& archive) { return Reading(archive, view::ReadListing); }

// ---------------------------------------------------------------- list

void WriteMemberJson(json::Writer& out, const view::Member& member) {
    // Optional fields appear only when the view set them; soundBlock appears only as true, never
    // as false.
    out.BeginObject();
    out.Key("position").Number(member.position);
    out.Key("offset").Number(member.offset);
    out.Key("size").Number(member.size);
    out.Key("name").String(member.name);
    if (member.placementIndex) out.Key("placementIndex").Number(*member.placementIndex);
    if (member.tailByte) out.Key("tailByte").Number(*member.tailByte);
    if (member.tail) out.Key("tailMember").Bool(*member.tail);
    if (member.soundBlock) out.Key("soundBlock").Bool(true);
    if (member.type) out.Key("type").Number(*member.type);
    out.EndObject();
}

std::string ListText(const std::string& argument, const view::Listing& listing) {
    // A sound block is recognised only as the last member and is left out of the count, so 3
    // members ending in one read as 2 members and a sound block. An empty listing gives a count of
    // 0.
    const bool sound = !listing.members.empty() && listing.members.back().soundBlock;
    const std::size_t count = listing.members.size() - (sound ? 1 : 0);
    const bool pack = listing.format == Format::Pack;
    // For example "a.pack: " plus the format's name and ", 1 entry, 42 bytes". Pack archives count
    // entries; all other formats count members.
    std::string text = argument + ": " + std::string(view::FormatName(listing.format)) + ", " + U64(count) +
                       (pack ? (count == 1 ? " entry" : " entries") : (count == 1 ? " member" : " members")) +
                       (sound ? " and a sound block, " : ", ") +
                       U64(listing.size) + " bytes\n";
    // An empty archive gets only the summary line, with no column header.
    if (listing.members.empty()) return text;
    switch (listing.format) {
        case Format::Cutscene: text += "  position     offset       size  placement  tail  name\n"; break;
        case Format::GeneralEvd: text += "  position     offset       size  kind      name\n"; break;
        case Format::Udas: text += "  position     offset       size  name\n"; break;
        case Format::Pack: text += "  position     offset       size  type  name\n"; break;
    }
    for (const auto& member : listing.members) {
        text += Sprintf("  %8llu %10llu %10llu  ", static_cast<unsigned long long>(member.position),
                        static_cast<unsigned long long>(member.offset), static_cast<unsigned long long>(member.size));
        switch (listing.format) {
            // Cutscene rows rely on the view setting placementIndex and tailByte for every member.
            // The signed conversion sign-extends, so 0x7F prints as 7F but 0x80 prints as
            // FFFFFF80.
            case Format::Cutscene:
                // The tail byte as the index file prints it: a signed byte in hexadecimal.
                text += Sprintf("%9u  %4X  ", *member.placementIndex,
                                static_cast<unsigned>(static_cast<int>(static_cast<std::int8_t>(*member.tailByte))));
                break;
            // GeneralEvd rows dereference tail, so every such member must carry it.
            case Format::GeneralEvd: text += *member.tail ? "tail      " : "ordinary  "; break;
            case Format::Udas: break;
            // Pack rows likewise need type set on every entry.
            case Format::Pack: text += Sprintf("%4u  ", *member.type); break;
        }
        text += member.name;
        if (member.soundBlock) text += "  (sound block)";
        text += '\n';
    }
    return text;
}

// ---------------------------------------------------------------- diff

struct DiffSide {
    // One side of a diff; the members in `listing` are read back through archive.source.
    OpenArchive archive;
    view::Listing listing;
    std::string argument;
};

// The key under which members of two archives of one format are matched, and the
// name shown for it.
std::string MemberKey(Format format, const view::Member& member) {
    // Cutscene members pair by full name, and GeneralEvd members by the part after the first
    // backslash, so X\a.tpl and Y\a.tpl both key as a.tpl. A name with no backslash keys whole,
    // because npos + 1 wraps to 0. Udas and Pack members pair by position, and the Udas sound
    // block by a fixed key.
    switch (format) {
        case Format::Cutscene: return member.name;
        case Format::GeneralEvd: {
            const auto slash = member.name.find('\\');  // after the stem, which follows the archive's name
            return member.name.substr(slash + 1);
        }
        case Format::Udas: return member.soundBlock ? "sound block" : Sprintf("member %llu", static_cast<unsigned long long>(member.position));
        case Format::Pack: return Sprintf("entry %llu", static_cast<unsigned long long>(member.position));
    }
    // Reached only for a value outside the four formats.
    return member.name;
}

std::string ShownName(Format format, const view::Member& member) {
    // Udas and Pack keys are positions, so the report shows the member's last name component
    // instead; the EVD formats show their key.
    if (format == Format::Cutscene || format == Format::GeneralEvd) return MemberKey(format, member);
    return std::string(LastComponent(member.name));
}

// `member` points into a listing's members vector and stays valid while that listing is alive and
// unchanged.
struct Keyed {
    std::string key;
    const view::Member* member;
};

// Members by key; a key that repeats (two members of one name) counts its repeats.
std::vector<Keyed> KeyedMembers(const view::Listing& listing) {
    std::vector<Keyed> keyed;
    std::map<std::string, int> seen;
    for (const auto& member : listing.members) {
        std::string key = MemberKey(listing.format, member);
        // seen[key]++ yields 0 for the first occurrence, so only repeats get a suffix. Three
        // members named a.tpl key as a.tpl, a.tpl (#2) and a.tpl (#3), and the nth copy in one
        // archive pairs with the nth in the other.
        const int repeat = seen[key]++;
        if (repeat > 0) key += Sprintf(" (#%d)", repeat + 1);
        keyed.push_back({std::move(key), &member});
    }
    return keyed;
}

// Members are read 1 MiB (1048576 bytes) at a time, which bounds each buffer however large the
// member is.
constexpr std::size_t kDiffChunk = std::size_t{1} << 20;

void ReadMember(const view::Source& source, const view::Member& member, std::uint64_t done, std::span<std::uint8_t> part) {
    // Reads part.size() bytes starting `done` bytes into the member.
    source.Reader()(member.offset + done, part);
}

// A 2.5 MiB member is read as 1 MiB, 1 MiB and 0.5 MiB into the one reused buffer. A zero-size
// member reads nothing and hashes only its length, 0.
std::string HashOf(const view::Source& source, const view::Member& member, std::vector<std::uint8_t>& buffer) {
    ContentHash hash;
    for (std::uint64_t done = 0; done < member.size;) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(member.size - done, kDiffChunk));
        buffer.resize(part);
        ReadMember(source, member, done, buffer);
        hash.Add(buffer);
        done += part;
    }
    return hash.Hex();
}

struct Compared {
    bool same = true;
    std::string hashA, hashB;
};

// Reads both members once, side by side.
Compared CompareMembers(const view::Source& a, const view::Member& ma, const view::Source& b, const view::Member& mb,
                        std::vector<std::uint8_t>& bufferA, std::vector<std::uint8_t>& bufferB) {
    Compared result;
    // Different sizes mean different content without comparing any bytes, yet both members are
    // still hashed whole for the report.
    if (ma.size != mb.size) {
        result.same = false;
        result.hashA = HashOf(a, ma, bufferA);
        result.hashB = HashOf(b, mb, bufferB);
        return result;
    }
    ContentHash hashA, hashB;
    // Equal sizes are read in lockstep chunks. Once a chunk differs, comparison stops, but hashing
    // runs to the end so both hashes cover the whole members.
    for (std::uint64_t done = 0; done < ma.size;) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(ma.size - done, kDiffChunk));
        bufferA.resize(part);
        bufferB.resize(part);
        ReadMember(a, ma, done, bufferA);
        ReadMember(b, mb, done, bufferB);
        if (result.same && bufferA != bufferB) result.same = false;
        hashA.Add(bufferA);
        hashB.Add(bufferB);
        done += part;
    }
    result.hashA = hashA.Hex();
    result.hashB = hashB.Hex();
    return result;
}

// ---------------------------------------------------------------- find

struct FoundArchive {
    std::string shown;  // the path as printed
    fs::path path;
};

// Every archive below `root`, folder by folder in name order; links are not followed.
// A folder below it that cannot be listed is told in `errors` and passed over.
void CollectArchives(const fs::path& root, const std::string& shownRoot, const Options& options,
                     std::vector<FoundArchive>& found, std::vector<std::string>& errors, bool top = true) {
    // Walks folders as in find, using ListDirectory and messages prefixed with "Error:". Only the
    // top call throws, and Find turns that into exit code 2 with no output.
    std::error_code error;
    auto entries = ListDirectory(root, error);
    if (error) {
        const std::string message = "Error: Couldn't list folder " + (shownRoot.empty() ? std::string(".") : shownRoot);
        if (top) throw Error(ErrorKind::kCannotOpen, shownRoot, message);
        PrintError(message);
        errors.push_back(message);
        return;
    }
    std::sort(entries.begin(), entries.end(), [](const DirEntry& x, const DirEntry& y) { return x.name < y.name; });
    for (const auto& entry : entries) {
        // With no folder argument, top-level entries show as a bare name and deeper ones as
        // sub/a.evd.
        const std::string shown = shownRoot.empty() ? entry.name : shownRoot + "/" + entry.name;
        const fs::path path = root / HostPathFromBytes(entry.name);
        if (entry.isDirectory) {
            CollectArchives(path, shown, options, found, errors, false);
        } else if (entry.isRegularFile && view::FormatOfName(entry.name, options.general)) {
            found.push_back({shown, path});
        }
    }
}

// ---------------------------------------------------------------- plan

// What the update does to one texture.
struct TexturePlan {
    std::string texture;  // the path tried first that exists, or the ".tga" path when none does
    std::string target;   // where the dummy ends up
    enum Action { kOverwriteDds, kOverwriteTga, kMissing } action = kMissing;
};

// One member to be replaced: its name in the archive and the updated model file that replaces it.
// It gets one texture plan per listed texture when it is a TPL and a packs folder was given.
struct MemberPlan {
    std::string member;
    std::string model;
    std::vector<TexturePlan> textures;
};

struct ArchivePlan {
    std::string archive;
    std::vector<MemberPlan> members;
};

// The texture files as the run would leave them: what an earlier step of the same run
// wrote or removed overrides what is on disk now.
class TextureFiles {
public:
    // Something stands at the path (the tool then takes it, readable or not).
    bool Present(const fs::path& path) {
        const auto known = state_.find(path);
        // A path already recorded answers from the record. Otherwise, anything Inspect finds other
        // than Occupant::kNothing counts as present.
        return known != state_.end() ? known->second : RealDisk().Inspect(path) != Occupant::kNothing;
    }
    bool Readable(const fs::path& path) {
        const auto known = state_.find(path);
        // Readable means InputFile::Open succeeds, unless the run has already recorded the path.
        return known != state_.end() ? known->second : InputFile::Open(path).has_value();
    }
    // Records the state the run leaves, so later textures with the same path see it.
    void Set(const fs::path& path, bool exists) { state_[path] = exists; }

private:
    // Keyed by the path as built, so two spellings of one file are two entries.
    std::map<fs::path, bool> state_;
};

// A member of a cutscene archive's listing as the EVD reader names it (its offset and
// size are the reader's own 32-bit fields).
cutscene::CutsceneMember CutsceneMemberOf(const view::Member& member) {
    // A missing tailByte becomes 0; offset and size are cast to the reader's 32-bit fields.
    return {member.name, member.tailByte.value_or(0), static_cast<std::uint32_t>(member.offset),
            static_cast<std::uint32_t>(member.size)};
}

}  // namespace

// ---------------------------------------------------------------- commands

int List(const std::vector<std::string>& archives, const Options& options) {
    // A failing archive is reported, written as an error object and sets code 2, while later
    // arguments are still listed.
    json::Writer out;
    std::string text;
    out.BeginObject().Key("command").String("list").Key("archives").BeginArray();
    int code = 0;
    for (const auto& argument : archives) {
        try {
            OpenArchive archive = Open(argument, options);
            {
                const auto listing = ListingOf(archive);
                out.BeginObject();
                out.Key("archive").String(argument);
                out.Key("format").String(view::FormatKey(listing.format));
                out.Key("size").Number(listing.size);
                out.Key("memberCount").Number(listing.members.size());
                out.Key("members").BeginArray();
                for (const auto& member : listing.members) WriteMemberJson(out, member);
                out.EndArray().EndObject();
                text += ListText(argument, listing);
            }
        } catch (const Error& error) {
            PrintError(error.what());
            out.BeginObject().Key("archive").String(argument).Key("error").String(error.what()).EndObject();
            code = 2;
        }
    }
    out.EndArray().EndObject();
    Print(options.json ? out.Text() : text);
    return code;
}

// A top folder that cannot be listed ends the command with code 2 before any output. Later
// failures are collected into `errors` and the JSON.
int Find(const std::string& name, const std::string& folder, bool folderGiven, const Options& options) {
    std::vector<FoundArchive> found;
    std::vector<std::string> errors;
    try {
        CollectArchives(ArgumentPath(folder), folderGiven ? folder : std::string(), options, found, errors);
    } catch (const Error& error) {
        PrintError(error.what());
        return 2;
    }
    json::Writer out;
    std::string text;
    out.BeginObject().Key("command").String("find").Key("name").String(name).Key("matches").BeginArray();
    int code = errors.empty() ? 0 : 2;
    for (const auto& archive : found) {
        try {
            OpenArchive open = Open(archive.shown, archive.path, options);
            view::Listing listing;
            try {
                listing = ListingOf(open);
            } catch (const Error&) {
                // A folder may hold archives of both EVD editions: one that only the
                // general edition reads is listed as that edition.
                if (open.format != Format::Cutscene) throw;
                // The general listing is read directly, so its failure carries no hint.
                open.format = Format::GeneralEvd;
                try {
                    listing = view::ReadListing(open.format, open.source);
                } catch (const Error&) {
                    // Both editions refused, so the cutscene format is restored and read again
                    // through ListingOf. The error thrown is then the cutscene reader's, because
                    // Reading's general probe fails again and adds no hint.
                    open.format = Format::Cutscene;
                    listing = ListingOf(open);
                }
            }
            for (const auto& member : listing.members) {
                // Only the LastComponent of the member name is tested, while the full name is
                // printed.
                if (!NameMatches(name, LastComponent(member.name))) continue;
                out.BeginObject().Key("archive").String(archive.shown).Key("member").String(member.name);
                out.Key("position").Number(member.position).Key("size").Number(member.size).EndObject();
                text += archive.shown + ": " + member.name + "\n";
            }
        } catch (const Error& error) {
            PrintError(error.what());
            errors.push_back(error.what());
            code = 2;
        }
    }
    out.EndArray().Key("errors").BeginArray();
    for (const auto& error : errors) out.String(error);
    out.EndArray().EndObject();
    Print(options.json ? out.Text() : text);
    return code;
}

// Reads and never writes. It checks the models folder, then walks the EVD files the current folder
// matches and predicts, texture by texture, what the update would do, with TextureFiles carrying
// earlier steps forward. Any error before output prints and returns 2; once output starts it
// returns 0, even when textures are missing.
int Plan(const std::string& models, const std::string* packs, const Options& options) {
    std::vector<ArchivePlan> plans;
    try {
        // The models as the tool loads them: every regular file of a model kind, in
        // listing order; one that cannot be opened ends the tool's run before any archive.
        std::error_code error;
        const auto entries = ListDirectory(ArgumentPath(models), error);
        if (error) {
            throw Error(ErrorKind::kCannotOpen, models,
                        Sprintf("Error: Couldn't open updated model files directory %s", models.c_str()));
        }
        std::vector<cutscene::UpdatedModel> loaded;
        for (const auto& entry : entries) {
            if (!entry.isRegularFile || !cutscene::IsModelKind(entry.name)) continue;
            if (!InputFile::Open(ArgumentPath(models) / HostPathFromBytes(entry.name))) {
                // Shown with a backslash separator, whatever the host.
                const std::string shown = models + "\\" + entry.name;
                throw Error(ErrorKind::kCannotOpen, shown, "Error: Couldn't open updated model file " + shown);
            }
            // Only the name is kept; the model's contents are not read here.
            loaded.push_back({entry.name, {}});
        }
        // The archives come from the current folder, not from `models`.
        const auto archives = MatchingRegularFiles(".", "EVD", error);
        if (error) throw Error(ErrorKind::kCannotOpen, ".", "Error: Couldn't open the current directory");

        TextureFiles textures;
        for (const auto& name : archives) {
            // Each archive is opened with default Options and read as Cutscene, whatever --general
            // says, and without ListingOf's hint.
            OpenArchive archive = Open(name, HostPathFromBytes(name), Options{});
            ArchivePlan plan{name, {}};
            const view::Listing listing = view::ReadListing(Format::Cutscene, archive.source);
            // With no models, every archive still appears, reported as nothing replaced.
            if (loaded.empty()) {
                plans.push_back(std::move(plan));
                continue;
            }
            for (const auto& member : listing.members) {
                // A step is made only for model-kind members for which FindUpdatedModel finds an
                // entry.
                if (!cutscene::IsModelKind(member.name)) continue;
                const auto* model = cutscene::FindUpdatedModel(loaded, member.name);
                if (!model) continue;
                MemberPlan step{member.name, model->name, {}};
                // Without a packs folder, no texture is planned.
                if (packs && cutscene::IsTplName(member.name)) {
                    // The archive's own texture list, read as the tool reads it.
                    const cutscene::TplTables tables = ReadOrRefuse(
                        [&] { return cutscene::ReadTplTables(CutsceneMemberOf(member), archive.source.Reader()); },
                        [&](const Error& reason) {
                            return Error(ErrorKind::kMalformed, name,
                                         Sprintf("Error: Malformed EVD file %s (%s)", name.c_str(), reason.what()));
                        });
                    const cutscene::TplMember& tpl = tables.tpl;
                    for (std::uint32_t t = 0; t < tpl.textureCount; ++t) {
                        const std::uint32_t packId = tpl.PackId();
                        const std::uint32_t number = tpl.TextureNumber(t);
                        // Each texture gets a .dds path and a .tga path, built under packs from
                        // the pack id and the texture's number.
                        const fs::path dds = ArgumentPath(cutscene::TexturePath(*packs, packId, number, "dds"));
                        const fs::path tga = ArgumentPath(cutscene::TexturePath(*packs, packId, number, "tga"));
                        // A ".dds" that is there is taken, as the tool takes it; the one
                        // taken must open, or the run ends there.
                        const bool isDds = textures.Present(dds);
                        TexturePlan texture;
                        // The target is always the .tga path; `texture` is the .dds path only when
                        // a .dds is present.
                        texture.target = cutscene::TexturePath(*packs, packId, number, "tga");
                        texture.texture = cutscene::TexturePath(*packs, packId, number, isDds ? "dds" : "tga");
                        // A present but unopenable .dds does not fall back to the .tga; the
                        // texture is planned as missing. Its texture then differs from its target,
                        // so the report says it is there but cannot be opened. With neither file,
                        // texture equals target and the report says neither exists.
                        if (!textures.Readable(isDds ? dds : tga)) {
                            texture.action = TexturePlan::kMissing;
                        } else {
                            texture.action = isDds ? TexturePlan::kOverwriteDds : TexturePlan::kOverwriteTga;
                            // After a success the .dds is gone and the .tga exists, so a later
                            // texture with the same pack and number in this run plans a plain .tga
                            // overwrite. A missing texture records nothing.
                            textures.Set(dds, false);
                            textures.Set(tga, true);
                        }
                        step.textures.push_back(std::move(texture));
                    }
                }
                plan.members.push_back(std::move(step));
            }
            plans.push_back(std::move(plan));
        }
    } catch (const Error& error) {
        PrintError(error.what());
        return 2;
    }

    json::Writer out;
    // packs is written as null in the JSON when no folder was given.
    out.BeginObject().Key("command").String("plan").Key("models").String(models).Key("packs");
    if (packs) {
        out.String(*packs);
    } else {
        out.Null();
    }
    std::string text;
    std::uint64_t replaced = 0, overwritten = 0, renamed = 0, missing = 0;
    std::string firstMissing;
    out.Key("archives").BeginArray();
    for (const auto& plan : plans) {
        out.BeginObject().Key("archive").String(plan.archive).Key("replacements").BeginArray();
        text += plan.archive + (plan.members.empty() ? ": nothing replaced\n" : ":\n");
        for (const auto& member : plan.members) {
            ++replaced;
            out.BeginObject().Key("member").String(member.member).Key("model").String(member.model);
            text += "  " + member.member + " <- " + member.model + "\n";
            out.Key("textures").BeginArray();
            for (const auto& texture : member.textures) {
                out.BeginObject().Key("texture").String(texture.texture);
                switch (texture.action) {
                    case TexturePlan::kOverwriteDds:
                        ++overwritten;
                        // A .dds texture counts both as overwritten and as renamed.
                        ++renamed;
                        out.Key("action").String("dummy-and-rename").Key("result").String(texture.target);
                        text += "    " + texture.texture + ": dummy, renamed to " + texture.target + "\n";
                        break;
                    case TexturePlan::kOverwriteTga:
                        ++overwritten;
                        out.Key("action").String("dummy").Key("result").String(texture.target);
                        text += "    " + texture.texture + ": dummy\n";
                        break;
                    case TexturePlan::kMissing:
                        // firstMissing is the first missing texture in report order: archives in
                        // order, members in listing order, textures in table order.
                        if (missing++ == 0) firstMissing = texture.texture;
                        out.Key("action").String("missing");
                        text += "    " + texture.texture + ": MISSING (" +
                                (texture.texture == texture.target ? "neither .dds nor .tga" : "there, but it cannot be opened") +
                                ")\n";
                        break;
                }
                out.EndObject();
            }
            out.EndArray().EndObject();
        }
        out.EndArray().EndObject();
    }
    out.EndArray();
    out.Key("replacedMembers").Number(replaced).Key("dummyTextures").Number(overwritten);
    out.Key("renamed").Number(renamed).Key("missing").Number(missing).EndObject();
    text += Sprintf("%llu members replaced, %llu textures overwritten with the dummy (%llu .dds renamed to .tga), %llu missing\n",
                    static_cast<unsigned long long>(replaced), static_cast<unsigned long long>(overwritten),
                    static_cast<unsigned long long>(renamed), static_cast<unsigned long long>(missing));
    // Only the text carries this warning; the JSON carries the missing count.
    if (missing > 0) {
        text += "The run would end with an error at the first missing texture, " + firstMissing +
                "; what comes before it would be done.\n";
    }
    Print(options.json ? out.Text() : text);
    return 0;
}

int Diff(const std::string& a, const std::string& b, const Options& options) {
    json::Writer out;
    std::string text;
    bool differs = false;
    try {
        // Both archives are opened and listed before any output, so a failure on either prints
        // only the error and returns 2.
        DiffSide sides[2] = {{Open(a, options), {}, a}, {Open(b, options), {}, b}};
        for (auto& side : sides) side.listing = ListingOf(side.archive);
        // Archives of two formats are refused, and the error names b.
        if (sides[0].archive.format != sides[1].archive.format) {
            throw Error(ErrorKind::kOther, b, Sprintf("Error: %s and %s are not archives of one format", a.c_str(), b.c_str()));
        }
        const Format format = sides[0].archive.format;
        const auto keyedA = KeyedMembers(sides[0].listing);
        const auto keyedB = KeyedMembers(sides[1].listing);
        std::map<std::string, const view::Member*> inB;
        // inB and inA serve only for lookup by key; each report list keeps its own archive's
        // order.
        for (const auto& item : keyedB) inB.emplace(item.key, item.member);
        std::set<std::string> inA;
        for (const auto& item : keyedA) inA.insert(item.key);

        out.BeginObject().Key("command").String("diff").Key("format").String(view::FormatKey(format));
        out.Key("a").String(a).Key("b").String(b);
        const auto member = [&](const view::Member& m) {
            out.BeginObject().Key("name").String(ShownName(format, m)).Key("size").Number(m.size).EndObject();
        };
        out.Key("onlyInA").BeginArray();
        for (const auto& item : keyedA) {
            if (inB.contains(item.key)) continue;
            member(*item.member);
            text += "only in " + a + ": " + ShownName(format, *item.member) + " (" + U64(item.member->size) + " bytes)\n";
        }
        out.EndArray().Key("onlyInB").BeginArray();
        for (const auto& item : keyedB) {
            if (inA.contains(item.key)) continue;
            member(*item.member);
            text += "only in " + b + ": " + ShownName(format, *item.member) + " (" + U64(item.member->size) + " bytes)\n";
        }
        out.EndArray().Key("changed").BeginArray();
        std::uint64_t unchanged = 0;
        std::vector<std::uint8_t> bufferA, bufferB;
        // Matched pairs are compared in A's order; unchanged pairs are counted but not listed.
        for (const auto& item : keyedA) {
            const auto match = inB.find(item.key);
            if (match == inB.end()) continue;
            const auto& ma = *item.member;
            const auto& mb = *match->second;
            const auto compared = CompareMembers(sides[0].archive.source, ma, sides[1].archive.source, mb, bufferA, bufferB);
            if (compared.same) {
                ++unchanged;
                continue;
            }
            std::string shown = ShownName(format, ma);
            // When the shown names differ, both are shown: a Udas member at one position named
            // x.wav in a and y.wav in b reads x.wav -> y.wav.
            if (ShownName(format, mb) != shown) shown += " -> " + ShownName(format, mb);
            out.BeginObject().Key("name").String(shown);
            out.Key("sizeA").Number(ma.size).Key("sizeB").Number(mb.size);
            out.Key("hashA").String(compared.hashA).Key("hashB").String(compared.hashB).EndObject();
            text += "changed: " + shown + ": " + U64(ma.size) + " bytes, hash " + compared.hashA + " -> " +
                    U64(mb.size) + " bytes, hash " + compared.hashB + "\n";
        }
        out.EndArray().Key("unchanged").Number(unchanged).EndObject();
        text += U64(unchanged) + " unchanged\n";
        // Any member found on one side only, or changed, leaves unchanged below a side's count.
        // For example, A with 5 keys, B with 6 and 5 unchanged gives differs.
        differs = unchanged != keyedA.size() || unchanged != keyedB.size();
    } catch (const Error& error) {
        PrintError(error.what());
        return 2;
    }
    Print(options.json ? out.Text() : text);
    // 1 means the archives differ and 0 that every member matched; errors returned 2 above.
    return differs ? 1 : 0;
}

int Check(const std::vector<std::string>& archives, const Options& options) {
    json::Writer out;
    std::string text;
    out.BeginObject().Key("command").String("check").Key("archives").BeginArray();
    int code = 0;
    for (const auto& argument : archives) {
        // The archive's object is opened before reading, so every path below must close it. The
        // open-failure branch closes it before continue; the others close it at the end of the
        // loop.
        out.BeginObject().Key("archive").String(argument);
        OpenArchive archive;
        try {
            archive = Open(argument, options);
        } catch (const Error& error) {
            PrintError(error.what());
            out.Key("error").String(error.what()).EndObject();
            text += argument + ": cannot be read\n";
            code = 2;
            continue;
        }
        try {
            // Through Reading, a failing CheckRoundTrip on a cutscene archive also gets the
            // --general hint.
            const view::CheckResult result = Reading(archive, view::CheckRoundTrip);
            const bool roundTrips = result.findings.empty();
            std::uint64_t changed = 0;
            // changed sums each finding's changed bytes for the summary.
            for (const auto& finding : result.findings) changed += finding.changed;
            out.Key("format").String(view::FormatKey(archive.format)).Key("wellFormed").Bool(true);
            out.Key("roundTrip").Bool(roundTrips).Key("rebuiltName").String(result.rebuiltName);
            out.Key("rebuiltSize").Number(result.rebuiltSize).Key("changedBytes").Number(changed);
            out.Key("findings").BeginArray();
            if (roundTrips) {
                text += argument + ": well-formed; extracting and repacking it gives back the same bytes\n";
            } else {
                text += argument + ": well-formed; extracting and repacking it would change " +
                        U64(result.findings.size()) + (result.findings.size() == 1 ? " place (" : " places (") +
                        U64(changed) + " bytes):\n";
                // max keeps a 2 from an earlier archive from being lowered to 1.
                code = std::max(code, 1);
            }
            for (const auto& finding : result.findings) {
                out.BeginObject().Key("place").String(finding.place).Key("offset").Number(finding.offset);
                out.Key("length").Number(finding.length).Key("changed").Number(finding.changed).EndObject();
                text += Sprintf("  at %llu, %llu bytes (%llu would change): ", static_cast<unsigned long long>(finding.offset),
                                static_cast<unsigned long long>(finding.length), static_cast<unsigned long long>(finding.changed)) +
                        finding.place + "\n";
            }
            out.EndArray();
            // The rename note appears only in the text; the JSON always carries rebuiltName.
            if (result.rebuiltName != archive.source.fileName) {
                text += "  note: the repack writes it as " + result.rebuiltName + "\n";
            }
        } catch (const Error& error) {
            PrintError(error.what());
            // A read failure still writes an entry for the archive, marked not well-formed, and
            // sets code 2.
            out.Key("wellFormed").Bool(false).Key("error").String(error.what());
            text += argument + ": not well-formed\n";
            code = 2;
        }
        out.EndObject();
    }
    out.EndArray().EndObject();
    Print(options.json ? out.Text() : text);
    return code;
}

}  // namespace karst::cli
