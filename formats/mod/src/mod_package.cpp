/*
 * Reads and writes a package's manifest and computes what a mod changes between two extractions.
 * ManifestText writes one line per archive and per change, and ParseManifest reads those lines
 * back through the Take* helpers, which consume one space-separated word at a time and leave the
 * rest as the path. Every manifest path also goes through CheckPath and FoldedName, so that names
 * one host's folder treats as equal collide everywhere. MemberChanges and IndexChange build the
 * changes that PutChanges later replays into an extraction, with each data file's bytes checked by
 * CheckedData. Overlaps compares two packages on the same folded names.
 */
#include "karstkit/mod_package.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <utility>

#include <xxhash.h>

#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "text_lines.hpp"

namespace karstkit::mod {

namespace {

constexpr std::string_view kDataPrefix = "member-";
constexpr std::string_view kDataSuffix = ".bin";
// A content larger than any archive the formats hold (their offsets have 32 bits,
// a pack's 64 bits, but no game file comes near this).
constexpr std::uint64_t kMaxContentSize = std::uint64_t{1} << 40;

struct FormatWord {
    Format format;
    std::string_view word;
};
// The word each format has in an "archive" line; ManifestText and ParseManifest both use this one
// table, so a word added here is written and read alike.
constexpr FormatWord kFormatWords[] = {
    {Format::kCutscene, "cutscene"},
    {Format::kGeneral, "general"},
    {Format::kUdas, "udas"},
    {Format::kPack, "pack"},
};

std::string_view WordOf(Format format) {
    for (const auto& entry : kFormatWords) {
        if (entry.format == format) return entry.word;
    }
    // A format with no word yields an empty word.
    return "";
}

// "-" stands for no expected hash, the same word TakeExpected reads back as nullopt.
std::string ExpectedText(const std::optional<Hash>& hash) { return hash ? HashText(*hash) : "-"; }

// Writes "delete EXPECTED PATH" or "put EXPECTED HASH SIZE DATA PATH". The path comes last so that
// the reader can take it as the whole rest of the line, spaces included.
void AppendChange(std::string& text, const Change& change) {
    if (change.Removes()) {
        text += "delete " + ExpectedText(change.expected) + " " + change.path + "\r\n";
    } else {
        text += "put " + ExpectedText(change.expected) + " " + HashText(*change.hash) + " " +
                std::to_string(change.size) + " " + change.data + " " + change.path + "\r\n";
    }
}

// A manifest's lines, refused as "line N: REASON".
TextLines ManifestLines(std::string_view text) {
    // Every refusal from this reader becomes a kMalformed error with subject kManifestName and the
    // text "line N: reason".
    return TextLines(text, [](std::size_t line, const std::string& reason) {
        return Error(ErrorKind::kMalformed, std::string(kManifestName), Sprintf("line %zu: %s", line, reason.c_str()));
    });
}

// Takes the word before the next space of `rest`.
std::string_view TakeWord(std::string_view& rest, const TextLines& reader, std::string_view what) {
    // A word needs a space after it, so the path can never be taken by this function; an empty
    // word (a leading space or two spaces in a row) is refused as well.
    const auto space = rest.find(' ');
    if (space == std::string_view::npos || space == 0) reader.Refuse("no " + std::string(what));
    const std::string_view word = rest.substr(0, space);
    rest.remove_prefix(space + 1);
    return word;
}

std::optional<Hash> TakeExpected(std::string_view& rest, const TextLines& reader) {
    const std::string_view word = TakeWord(rest, reader, "expected hash");
    // "-" is the one word that means nothing stands there; any other word must parse as a hash.
    if (word == "-") return std::nullopt;
    const auto hash = ParseHash(word);
    if (!hash) reader.Refuse("\"" + std::string(word) + "\" is not a hash");
    return hash;
}

Hash TakeHash(std::string_view& rest, const TextLines& reader) {
    const std::string_view word = TakeWord(rest, reader, "hash");
    const auto hash = ParseHash(word);
    if (!hash) reader.Refuse("\"" + std::string(word) + "\" is not a hash");
    return *hash;
}

std::uint64_t TakeSize(std::string_view& rest, const TextLines& reader) {
    const std::string_view word = TakeWord(rest, reader, "size");
    std::uint64_t size = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), size);
    // The whole word must be decimal digits: "12x" stops early and is refused, and so is anything
    // above kMaxContentSize or out of range for 64 bits.
    if (error != std::errc() || end != word.data() + word.size() || size > kMaxContentSize) {
        reader.Refuse("\"" + std::string(word) + "\" is not a size");
    }
    return size;
}

// A path that stays inside its folder, with `separator` between folders only.
void CheckPath(std::string_view path, char separator, const TextLines& reader) {
    // Windows reads names it gives a meaning of its own otherwise: refused on every host,
    // so that a package means the same everywhere (and says so alike).
    for (std::size_t start = 0; start <= path.size();) {
        // The loop runs while start <= size so that the last component, even an empty one after a
        // trailing separator, is checked too.
        const auto end = std::min(path.find(separator, start), path.size());
        const std::string_view component = path.substr(start, end - start);
        // "." and ".." are let past the Windows-name check here; IsSafeRelativePath below then
        // judges them as parts of the path.
        if (component != "." && component != ".." && IsWindowsSpecialName(component)) {
            reader.Refuse("\"" + std::string(path) + "\" is not a name Windows takes");
        }
        start = end + 1;
    }
    // A member path must not hold '/' and a file path must not hold '\', so each path has one
    // spelling of its folders.
    const char other = separator == '/' ? '\\' : '/';
    if (path.find(other) != std::string_view::npos || !IsSafeRelativePath(path)) {
        reader.Refuse("\"" + std::string(path) + "\" is not a path inside the folder");
    }
}

// Names compared as a folder on any host compares them.
std::string FoldedName(std::string_view name) {
    std::string folded(name);
    // '\' becomes '/' and ASCII letters become upper case, so "Data\a.dds" and "data/A.DDS" fold
    // to the same "DATA/A.DDS".
    for (char& c : folded) c = c == '\\' ? '/' : AsciiUpper(c);
    return folded;
}

Change ReadChange(std::string_view line, char separator, const TextLines& reader) {
    Change change;
    std::string_view rest = line;
    const std::string_view verb = TakeWord(rest, reader, "change");
    // After "put" come the expected hash (or "-"), the new hash, the size and the data file name,
    // in that order; whatever remains is the path.
    if (verb == "put") {
        change.expected = TakeExpected(rest, reader);
        change.hash = TakeHash(rest, reader);
        change.size = TakeSize(rest, reader);
        change.data = std::string(TakeWord(rest, reader, "data file"));
        if (!IsDataName(change.data)) reader.Refuse("\"" + change.data + "\" is not a data file name");
    } else if (verb == "delete") {
        change.expected = TakeExpected(rest, reader);
        // A deletion must say what it removes, so "delete -" is refused.
        if (!change.expected) reader.Refuse("a deletion names no hash");
    } else {
        reader.Refuse("\"" + std::string(verb) + "\" is not a change");
    }
    // For "put - HASH 12 member-0001.bin a\b c.dds", rest is now "a\b c.dds", which becomes the
    // whole path.
    CheckPath(rest, separator, reader);
    change.path = std::string(rest);
    return change;
}

}  // namespace

Hash HashOf(std::span<const std::uint8_t> bytes) {
    const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
    return {hash.high64, hash.low64};
}

std::string HashText(const Hash& hash) {
    // Each half prints as 16 zero-padded hex digits, high then low, giving 32 characters, the
    // length ParseHash requires.
    return Sprintf("%016llx%016llx", static_cast<unsigned long long>(hash.high), static_cast<unsigned long long>(hash.low));
}

std::optional<Hash> ParseHash(std::string_view text) {
    if (text.size() != 32) return std::nullopt;
    Hash hash;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0) return std::nullopt;
        // Digits 0 to 15 shift into the high half and digits 16 to 31 into the low half, four bits
        // each, so the text round-trips HashText.
        std::uint64_t& half = i < 16 ? hash.high : hash.low;
        half = (half << 4) | static_cast<std::uint64_t>(digit);
    }
    return hash;
}

bool IsDataName(std::string_view name) {
    if (!name.starts_with(kDataPrefix) || !name.ends_with(kDataSuffix)) return false;
    const std::string_view digits = name.substr(kDataPrefix.size(), name.size() - kDataPrefix.size() - kDataSuffix.size());
    // Between one and nine digits, so "member-.bin" and names with letters in the digit run are
    // refused.
    return !digits.empty() && digits.size() <= 9 &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string DataName(std::size_t n) {
    std::string name(kDataPrefix);
    // A width of 4 gives the header's "member-0001.bin" style names; IsDataName accepts them,
    // since it takes up to nine digits.
    AppendDecimal(name, n, 4);
    return name + std::string(kDataSuffix);
}

std::string ManifestText(const Package& package) {
    std::string text = std::string(kManifestFirstLine) + "\r\n";
    text += "name " + package.name + "\r\n";
    for (const ArchiveChanges& archive : package.archives) {
        text += "archive " + std::string(WordOf(archive.format)) + " " + archive.path + "\r\n";
        for (const Change& change : archive.members) AppendChange(text, change);
    }
    // The "files" line is written only when there are whole files, and after every archive, the
    // order ParseManifest demands.
    if (!package.files.empty()) {
        text += "files\r\n";
        for (const Change& change : package.files) AppendChange(text, change);
    }
    return text;
}

Package ParseManifest(std::string_view text) {
    // A leading UTF-8 byte order mark is dropped before the first line is compared.
    if (text.starts_with(TextScanner::kUtf8ByteOrderMark)) text.remove_prefix(TextScanner::kUtf8ByteOrderMark.size());
    TextLines reader = ManifestLines(text);
    if (text.size() > kMaxManifestSize) reader.Refuse("the manifest is too large");
    const auto first = reader.Next();
    if (!first || *first != kManifestFirstLine) {
        // A first line in the package form but with another number gets its own reason, apart from
        // text that is no package at all.
        if (first && first->starts_with("karstmod package ")) {
            reader.Refuse("a package of another version (" + std::string(*first) + "): a newer karstmod reads it");
        }
        reader.Refuse("not a karstmod package (its first line is not \"" + std::string(kManifestFirstLine) + "\")");
    }
    Package package;
    const auto nameLine = reader.Next();
    // The name line must be "name " followed by at least one character.
    if (!nameLine || !nameLine->starts_with("name ") || nameLine->size() == 5) reader.Refuse("no name line");
    package.name = std::string(nameLine->substr(5));

    // Archive paths and whole-file paths share this set, so a whole file cannot bear the folded
    // path of an archive the package changes.
    std::set<std::string> files;             // archives and whole files, folded
    std::set<std::string> changed;           // members of the current archive, folded
    // One data file name may serve several changes only when each gives the same hash and size;
    // sharing it between two contents is refused.
    std::map<std::string, std::pair<Hash, std::uint64_t>> data;  // each data file's content
    // Points at the list that change lines are added to, and stays null until the first archive or
    // files line.
    std::vector<Change>* section = nullptr;
    bool inFiles = false;
    while (const auto line = reader.Next()) {
        if (line->starts_with("archive ")) {
            if (inFiles) reader.Refuse("an archive after the files");
            std::string_view rest = line->substr(8);
            const std::string_view word = TakeWord(rest, reader, "format");
            const auto found = std::find_if(std::begin(kFormatWords), std::end(kFormatWords),
                                            [&](const FormatWord& entry) { return entry.word == word; });
            if (found == std::end(kFormatWords)) reader.Refuse("\"" + std::string(word) + "\" is not a format");
            CheckPath(rest, '/', reader);
            // The archive's file name must name a format: the declared one, or a name read as
            // cutscene declared as general.
            const auto named = members::FormatOfName(LastComponent(rest));
            const bool fits = named && (*named == found->format ||
                                        (*named == Format::kCutscene && found->format == Format::kGeneral));
            if (!fits) reader.Refuse("\"" + std::string(rest) + "\" is not the name of a " + std::string(word) + " archive");
            if (!files.insert(FoldedName(rest)).second) reader.Refuse("\"" + std::string(rest) + "\" is named twice");
            package.archives.push_back({std::string(rest), found->format, {}});
            // This pointer is taken again after every push_back, since growing archives may move
            // its elements and leave an older pointer dangling.
            section = &package.archives.back().members;
            // Member names must be unique only within one archive, so this set starts over for
            // each section.
            changed.clear();
        } else if (*line == "files") {
            if (inFiles) reader.Refuse("a second files line");
            inFiles = true;
            section = &package.files;
            changed.clear();
        } else {
            if (!section) reader.Refuse("a change before its archive");
            // Whole files use '/' and archive members use '\', as CheckPath enforces.
            Change change = ReadChange(*line, inFiles ? '/' : '\\', reader);
            const std::string folded = FoldedName(change.path);
            if (inFiles) {
                if (!files.insert(folded).second) reader.Refuse("\"" + change.path + "\" is named twice");
                // Changes to karstmod's own folder are refused in any letter case, since the name
                // is folded.
                if (folded.starts_with(".KARSTMOD/") || folded == ".KARSTMOD") {
                    reader.Refuse("\"" + change.path + "\" is karstmod's own folder");
                }
            } else if (!changed.insert(folded).second) {
                reader.Refuse("\"" + change.path + "\" is named twice");
            }
            if (!change.Removes()) {
                const auto [at, added] = data.emplace(change.data, std::pair{*change.hash, change.size});
                if (!added && at->second != std::pair{*change.hash, change.size}) {
                    reader.Refuse("\"" + change.data + "\" holds two contents");
                }
            }
            section->push_back(std::move(change));
        }
    }
    return package;
}

std::optional<Hash> MemberHash(const Extraction& extraction, const std::string& path) {
    // The index file is hashed from its index text; the empty-name check keeps an empty path from
    // matching an extraction that has no index.
    if (path == extraction.indexName && !extraction.indexName.empty()) {
        return HashOf({reinterpret_cast<const std::uint8_t*>(extraction.indexText.data()), extraction.indexText.size()});
    }
    const auto found = extraction.files.find(path);
    if (found == extraction.files.end()) return std::nullopt;
    return HashOf(found->second);
}

std::vector<Change> MemberChanges(const Extraction& original, const Extraction& modded) {
    std::vector<Change> changes;
    for (const auto& [path, bytes] : modded.files) {
        const auto before = original.files.find(path);
        // A member present in both with the same bytes is no change.
        if (before != original.files.end() && before->second == bytes) continue;
        Change change;
        change.path = path;
        // A member new in modded keeps no expected hash, and so is an addition.
        if (before != original.files.end()) change.expected = HashOf(before->second);
        change.hash = HashOf(bytes);
        change.size = bytes.size();
        changes.push_back(std::move(change));
    }
    for (const auto& [path, bytes] : original.files) {
        if (modded.files.contains(path)) continue;
        Change change;
        change.path = path;
        // A removal carries only its expected hash, with no hash and a size of 0.
        change.expected = HashOf(bytes);
        changes.push_back(std::move(change));
    }
    // Sorting by path merges the two loops into a single path order, compared byte by byte.
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.path < b.path; });
    return changes;
}

std::optional<Change> IndexChange(const Extraction& original, const Extraction& modded) {
    // No change when the index texts are equal or the original has no index file name.
    if (original.indexText == modded.indexText || original.indexName.empty()) return std::nullopt;
    Change change;
    change.path = original.indexName;
    change.expected = MemberHash(original, original.indexName);
    change.hash = MemberHash(modded, modded.indexName);
    change.size = modded.indexText.size();
    return change;
}

Bytes CheckedData(const Change& change, Bytes bytes) {
    // The size is checked first, so a data file of the wrong length is refused before its hash is
    // computed.
    if (bytes.size() != change.size || HashOf(bytes) != change.hash) {
        throw Error(ErrorKind::kMalformed, change.data,
                    Sprintf("%s does not hold the bytes the manifest gives for %s", change.data.c_str(),
                            change.path.c_str()));
    }
    return bytes;
}

void PutChanges(Extraction& extraction, std::span<const Change> changes, const DataSource& data) {
    for (const Change& change : changes) {
        if (!extraction.indexName.empty() && change.path == extraction.indexName) {
            // A removal aimed at the index file is skipped, leaving the index text as it is.
            if (change.Removes()) continue;  // an archive tool's index is never removed
            // Data is fetched for each change as it is reached, so a data file shared by several
            // changes is fetched once for each of them.
            const Bytes bytes = CheckedData(change, data(change.data));
            extraction.indexText.assign(bytes.begin(), bytes.end());
        } else if (change.Removes()) {
            extraction.files.erase(change.path);
        } else {
            extraction.files[change.path] = CheckedData(change, data(change.data));
        }
    }
}

std::vector<Overlap> Overlaps(const Package& first, const Package& second) {
    std::vector<Overlap> overlaps;
    // Indexes b's changes by folded path, then reports each of a's changes found there, in a's
    // order, as alike when both leave the same content or both remove.
    const auto compare = [&](const std::string& archive, const std::vector<Change>& a, const std::vector<Change>& b) {
        std::map<std::string, const Change*> byPath;
        for (const Change& change : b) byPath[FoldedName(change.path)] = &change;
        for (const Change& change : a) {
            const auto found = byPath.find(FoldedName(change.path));
            if (found != byPath.end()) overlaps.push_back({archive, change.path, change.SameOutcome(*found->second)});
        }
    };
    for (const ArchiveChanges& archive : first.archives) {
        for (const ArchiveChanges& other : second.archives) {
            // Archives match by folded path, so the same archive spelled in another case or with
            // the other separator still overlaps.
            if (FoldedName(archive.path) == FoldedName(other.path)) compare(archive.path, archive.members, other.members);
        }
    }
    // Whole files are compared with an empty archive name, as Overlap documents.
    compare("", first.files, second.files);
    return overlaps;
}

std::string_view ChangeVerb(const Change& change) {
    // A change with a new hash and no expected one is an addition; with both, a replacement.
    if (change.Removes()) return "remove";
    return change.expected ? "replace" : "add";
}

}  // namespace karstkit::mod
