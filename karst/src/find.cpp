// karst find: members named NAME (or matching it) in every archive below a folder.

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archives.hpp"
#include "json.hpp"
#include "karstkit/host.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "karstkit/dir.hpp"
#include "karstkit/program.hpp"

namespace karstkit::cli {

namespace fs = std::filesystem;

namespace {

// One archive found by CollectArchives: `shown` is built from the folder argument with '/'
// separators, while `path` is the host path that is opened.
struct FoundArchive {
    std::string shown;  // the path as printed
    fs::path path;
};

// Every archive below `root`, folder by folder in name order; links are not followed.
// A folder below it that cannot be listed is told in `errors` and passed over.
void CollectArchives(Disk& disk, const fs::path& root, const std::string& shownRoot, const Options& options,
                     std::vector<FoundArchive>& found, std::vector<std::string>& errors, bool top = true) {
    std::error_code error;
    auto entries = disk.List(root, Sizes::kNotWanted, error);
    if (error) {
        const Error cannotList(ErrorKind::kCannotOpen, shownRoot,
                               "Couldn't list folder " + (shownRoot.empty() ? std::string(".") : shownRoot));
        // Only the starting folder throws, which ends the whole command; `top` is false on every
        // recursive call.
        if (top) throw cannotList;
        ReportError(cannotList);
        errors.push_back(ErrorLine(cannotList));
        return;
    }
    // Sorting by byte-wise name fixes the order of found archives, and so of the output, whatever
    // order the disk lists entries in.
    std::sort(entries.begin(), entries.end(), [](const DirEntry& x, const DirEntry& y) { return x.name < y.name; });
    for (const auto& entry : entries) {
        // With no folder argument `shownRoot` is empty, so top-level entries show as a bare name
        // such as a.evd and deeper ones as sub/a.evd.
        const std::string shown = shownRoot.empty() ? entry.name : shownRoot + "/" + entry.name;
        const fs::path path = root / HostPathFromBytes(entry.name);
        if (entry.isDirectory) {
            CollectArchives(disk, path, shown, options, found, errors, false);
        } else if (entry.isRegularFile && view::FormatOfName(entry.name, options.general)) {
            found.push_back({shown, path});
        }
    }
}

}  // namespace

// For kIgnoreAsciiCase, both strings are passed through AsciiUpper and then matched again under
// kExact.
bool NameMatches(std::string_view pattern, std::string_view name, NameCase rule) {
    if (rule == NameCase::kIgnoreAsciiCase) {
        std::string upperPattern(pattern), upperName(name);
        for (char& c : upperPattern) c = AsciiUpper(c);
        for (char& c : upperName) c = AsciiUpper(c);
        return NameMatches(upperPattern, upperName, NameCase::kExact);
    }
    // Without '*' or '?', the pattern is a plain name compared whole, so under kExact a.tpl does
    // not match A.tpl.
    if (pattern.find_first_of("*?") == std::string_view::npos) return pattern == name;
    // Greedy match with one backtrack point: the last '*' seen.
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        // A '?' takes any one byte. A '*' never matches as a literal; it only records a backtrack
        // point.
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            // On a mismatch after a '*', the star absorbs one more name byte and matching restarts
            // just after it. For a*c against abc, c first fails against b; the retry lets the star
            // hold b, and c then matches.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}


// Builds the JSON while reading archives, matches first and collected errors last, with one text
// line per match built alongside. The code starts at 2 if any subfolder failed and becomes 2 on
// any archive error, otherwise it is 0.
int Find(Disk& disk, const Console& console, const std::string& name, const std::string& folder, bool folderGiven,
         const Options& options) {
    std::vector<FoundArchive> found;
    std::vector<std::string> errors;
    CollectArchives(disk, ArgumentPath(folder), folderGiven ? folder : std::string(), options, found, errors);
    json::Writer out;
    std::string text;
    out.BeginObject().Key("command").String("find").Key("name").String(name).Key("matches").BeginArray();
    int code = errors.empty() ? 0 : 2;
    const std::string where = folderGiven ? folder : ShownCurrentFolder();
    // The notice names the folder argument, or ShownCurrentFolder() when none was given.
    if (found.empty()) console.Notice("no archive (.evd, .udas, .pack, .pack.yz2) in " + where + " or below it");
    std::size_t matches = 0;
    for (const auto& archive : found) {
        try {
            OpenArchive open = Open(disk, archive.shown, archive.path, options);
            view::Listing listing;
            try {
                listing = ListingOf(open);
            } catch (const Error&) {
                // A folder may hold archives of both EVD editions: one that only the
                // general edition reads is listed as that edition.
                if (open.format != Format::Cutscene) throw;
                // The general listing is read through view::ReadListing directly, so its own
                // failure carries no --general hint.
                open.format = Format::GeneralEvd;
                try {
                    listing = view::ReadListing(open.format, open.source);
                } catch (const Error&) {
                    // When both editions refuse the archive, the cutscene format is restored and
                    // read again through ListingOf, so the error that escapes is the cutscene
                    // reader's.
                    open.format = Format::Cutscene;
                    listing = ListingOf(open);
                }
            }
            for (const auto& member : listing.members) {
                // The pattern is tested against LastComponent of the member name, while the full
                // member name is what gets printed.
                if (!NameMatches(name, LastComponent(member.name))) continue;
                out.BeginObject().Key("archive").String(archive.shown).Key("member").String(member.name);
                out.Key("position").Number(member.position).Key("size").Number(member.size).EndObject();
                text += archive.shown + ": " + member.name + "\n";
                ++matches;
            }
        } catch (const Error& error) {
            ReportError(error);
            errors.push_back(ErrorLine(error));
            code = 2;
        }
    }
    if (!found.empty() && matches == 0) {
        // The notice says "named" for a plain name and "matching" for a pattern, and "the one
        // archive" or, for example, "the 3 archives" depending on the count.
        const std::string archives = found.size() == 1 ? "the one archive" : Sprintf("the %zu archives", found.size());
        console.Notice(Sprintf("no member %s %s in %s in %s and below it",
                               name.find_first_of("*?") == std::string::npos ? "named" : "matching", name.c_str(),
                               archives.c_str(), where.c_str()));
    }
    out.EndArray().Key("errors").BeginArray();
    for (const auto& error : errors) out.String(error);
    out.EndArray().EndObject();
    // Only one of the two reports is printed; console notices and stderr errors are separate from
    // it.
    Print(options.json ? out.Text() : text);
    return code;
}

}  // namespace karstkit::cli
